#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;
class Updates;

// The panel that opens from the tray icon: a frameless popup with the header (the app's
// tile and name, a subtitle, the header icons) over the content the menu supplies.
class MenuPanelWindow : public QWidget {
    Q_OBJECT
public:
    explicit MenuPanelWindow(Updates& updates, QWidget* parent = nullptr);

    // Replaces what stands under the header.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    // Shows the panel at the tray icon, or under the pointer when the tray gives no place.
    void popUp(const QRect& trayGeometry);
    // The header's icon buttons in order, for tests and the menu.
    QList<class QToolButton*> headerIcons() const;

    static QString tagline();

signals:
    void settingsRequested();
    void bugReportRequested();
    void featureRequestRequested();
    void quitRequested();

private:
    void rebuildIcons();

    Updates& m_updates;
    QVBoxLayout* m_column;
    QWidget* m_icons;
    QLabel* m_subtitle;
    QWidget* m_content = nullptr;
};
