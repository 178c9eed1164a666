#pragma once

#include "Kettlewing/Feedback/FeedbackSender.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class MenuPanelWindow;
class QSystemTrayIcon;
class QWidget;
class QWindow;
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
    // `trayIconShown` follows once the icon is on screen. Later calls do nothing.
    void showTrayIcon();
    // The icon is on screen, or there is nothing to wait for: no tray, or a tray that shows the
    // icon without a window of the app's (a tray over D-Bus).
    bool trayIconHasShown() const { return m_iconShown; }
    // How long the icon is waited for where the tray took it but hasn't embedded it.
    static constexpr std::chrono::milliseconds iconWaitLimit{500};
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
    // Once, after showTrayIcon(): what start-up does next waits for it, so the icon isn't held up.
    void trayIconShown();
    // hasNoTray() changed: a tray host started or stopped.
    void trayChanged();

private:
    QWidget* makeWindow(const QString& title, QWidget* content);
    void followTrayHost();
    void iconHasShown();
    bool eventFilter(QObject* watched, QEvent* event) override;

    Updates& m_updates;
    QSystemTrayIcon* m_tray;
    QPointer<MenuPanelWindow> m_panel;
    bool m_noTray = false;
    bool m_trayAsked = false;
    bool m_iconShown = false;
    // The icon's own window while it waits to be embedded and shown.
    QPointer<QWindow> m_iconWindow;
    std::shared_ptr<void> m_trayWatch;
    QHash<QString, QPointer<QWidget>> m_windows;
    std::map<FeedbackKind, QPointer<QWidget>> m_feedback;
};
