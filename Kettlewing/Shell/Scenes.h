#pragma once

#include "Kettlewing/Feedback/FeedbackSender.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class MenuPanelWindow;
class QSystemTrayIcon;
class QWidget;
class Updates;

// What the user sees of the app: the tray icon with its panel, and the windows opened by
// identifier: "settings" and "welcome" (one each), and "feedback" (one per kind). Opening a
// window that is open brings it to the front instead of making another.
class Scenes : public QObject {
    Q_OBJECT
public:
    explicit Scenes(Updates& updates, QObject* parent = nullptr);
    ~Scenes() override;

    static constexpr const char* settingsID = "settings";
    static constexpr const char* welcomeID = "welcome";
    static constexpr const char* feedbackID = "feedback";

    // The tray icon; visible only where the desktop has a tray.
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    // Where the tray icon is on the screen, in points; empty while it shows in no tray.
    QRect trayIconRect() const;
    // Shows the icon, decides whether there is a tray, and follows the tray host from then on:
    // one that comes late takes the panel back to the icon, one that goes opens it as a window.
    void showTrayIcon();
    void setTrayIcon(const QIcon& icon);

    MenuPanelWindow* panel();
    // At the tray icon; as an ordinary window, with `noTrayNote`, where there is no tray.
    void openPanel();
    bool hasNoTray() const { return m_noTray; }
    static QString noTrayNote();
    // The app's scenes once made, else null; where the texts that say where the app lives ask.
    static Scenes* current();
    void togglePanel();

    // "settings" or "welcome"; null for any other identifier, and (logged) while the area
    // that fills the window hasn't installed its content.
    QWidget* openWindow(const QString& id);
    // The same on the app's scenes, for windows that don't hold them (the Stage palette); does
    // nothing before the app made its scenes.
    static QWidget* open(const QString& id);
    // The feedback form of a kind; the bug form when no kind is given. Null (logged) while
    // no form is installed.
    QWidget* openFeedback(std::optional<FeedbackKind> kind = std::nullopt);
    // The open window of an identifier, if any.
    QWidget* window(const QString& id) const;
    QWidget* feedbackWindow(FeedbackKind kind) const;
    int feedbackWindowCount() const;

    // What the windows show; each area installs its own. Until then the window isn't opened.
    using Content = std::function<QWidget*()>;
    static void setWindowContent(const QString& id, Content content);
    static void setFeedbackContent(std::function<QWidget*(FeedbackKind)> content);
    static void setPanelContent(Content content);

signals:
    void quitRequested();
    // hasNoTray() changed: a tray host started or stopped.
    void trayChanged();

private:
    QWidget* makeWindow(const QString& title, QWidget* content);
    void followTrayHost();

    Updates& m_updates;
    QSystemTrayIcon* m_tray;
    QPointer<MenuPanelWindow> m_panel;
    bool m_noTray = false;
    std::shared_ptr<void> m_trayWatch;
    QHash<QString, QPointer<QWidget>> m_windows;
    std::map<FeedbackKind, QPointer<QWidget>> m_feedback;
};
