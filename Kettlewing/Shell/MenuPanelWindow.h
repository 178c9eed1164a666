#pragma once

#include <QWidget>
#include <optional>

class QLabel;
class QVBoxLayout;
class Updates;

// The panel that opens from the tray icon: a frameless popup with the header (the app's
// icon and name, a subtitle, the header icons) over the content the menu supplies.
class MenuPanelWindow : public QWidget {
    Q_OBJECT
public:
    explicit MenuPanelWindow(Updates& updates, QWidget* parent = nullptr);

    // Replaces what stands under the header.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    // Shows the panel at the tray icon, or under the pointer when the tray gives no place.
    void popUp(const QRect& trayGeometry);
    // Shows the panel as an ordinary framed window with `note` under the cards, for a desktop
    // without a tray.
    void showAsWindow(const QString& note);
    // Hides the panel shown as a window and makes it a popup again, without the note.
    void endWindow();
    // Hides the panel shown as a popup; the next show decides what it is.
    void endPopUp();
    // Whether it is now an ordinary framed window rather than a popup.
    bool isWindow() const { return m_note != nullptr; }
    // The note while shown as a window; null before.
    QLabel* note() const { return m_note; }
    // The header's icon buttons in order, for tests and the menu.
    QList<class QToolButton*> headerIcons() const;

    static QString tagline();
    // The help of the header icon under the pointer; the subtitle shows it in brass, and the
    // tagline in the secondary colour while there is none.
    std::optional<QString> hovered() const { return m_hovered; }
    void setHovered(std::optional<QString> help);
    QLabel* subtitle() const { return m_subtitle; }

signals:
    void settingsRequested();
    void bugReportRequested();
    void featureRequestRequested();
    void quitRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class HeaderIcon;
    void makeIcons();

    Updates& m_updates;
    QVBoxLayout* m_column;
    QWidget* m_icons;
    QLabel* m_subtitle;
    QWidget* m_content = nullptr;
    QLabel* m_note = nullptr;
    std::optional<QString> m_hovered;
    bool m_opensUpward = false;
};
