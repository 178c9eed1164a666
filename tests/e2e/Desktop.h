#pragma once

#include "tests/support/XSession.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

// A private X desktop for end-to-end tests and benches: an XSession with trayer as the system
// tray at the bottom right, and what the tests ask of it (the window tree, the docked icon, a
// click). Needs no Qt event loop, so it can start before the application object exists.
class Desktop {
public:
    Desktop();
    // With `manager` as the window manager that startWindowManager starts.
    explicit Desktop(XSession::Manager manager);
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    ~Desktop();

    // Starts Xvfb and, unless told not to, the tray (trayer: leave it out under IceWM or i3, whose
    // bars bring their own); on failure says why.
    bool start(QString& why, bool withTray = true);

    // The window manager (openbox unless the constructor named another), for the tools that need
    // one; on failure says why.
    bool startWindowManager(QString& why);
    void stopWindowManager();

    // ":N"
    QString display;

    // `xwininfo -root -tree` of the display.
    QString tree() const;
    // A window of the kettlewing program docked inside the tray's panel.
    bool trayIconDocked() const;
    // A client's window (one with a class, whoever made it) docked inside the tray's panel and on
    // screen: it and every window above it mapped.
    bool trayIconShown() const;
    // The screen rectangle of the first named window docked in the tray, whoever made it.
    std::optional<QRect> dockedIcon() const;
    // Top-level windows of the kettlewing program wider than `width` (the panel and windows,
    // not the tray icon).
    int wideWindows(int width) const;

    // Starts the tray now (after the app, as a login race does); on failure says why.
    bool startTray(QString& why);

    // A shown (mapped) top-level window of the kettlewing program: where it is on the screen,
    // and whether it is a popup (override-redirect) rather than an ordinary window.
    struct Shown {
        QRect rect;
        bool popup = false;
    };
    // Those wider than `width`.
    std::vector<Shown> shownWindows(int width) const;

    // A left click at a screen point through XTest, as a user's.
    void click(QPoint at) const;

private:
    XSession m_session;
};
