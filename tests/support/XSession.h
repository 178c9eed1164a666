#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct xcb_connection_t;

// Forks and execs `argv` with this process's environment less the variables named in `drop`,
// plus `add` ("NAME=value"); stdin, stdout and stderr on /dev/null and `keepFd` left open. The
// child dies with the test process, so a crashed test leaves no server behind. `outFd` and
// `errFd`, when given, take the child's stdout and stderr instead.
pid_t launchChild(const std::vector<std::string>& argv, const std::vector<std::string>& drop,
                  const std::vector<std::string>& add, int keepFd = -1, int outFd = -1, int errFd = -1);

// The one launcher of private X sessions for tests and benches: Xvfb on a display number the
// server picks itself (-displayfd), so parallel test processes never collide; optionally a window
// manager (openbox, IceWM with its taskbar, or i3 with i3bar) and trayer as the system tray at the
// bottom right. Each start waits for
// the thing to be ready (a client can connect, the window manager's check window, the tray's
// selection owner) within a deadline, and every child is stopped when the object goes or the
// test process dies. No Qt event loop is needed, so a session can start before the application
// object exists (Qt then connects to it through DISPLAY).
//
// Tests that use it carry the label `x11` or `e2e` (kw_add_gtest checks), which is what lets a
// loaded machine's missed deadline repeat in scripts/test.sh. When a start fails, fail or skip
// with KW_UNAVAILABLE() (tests/support/TestEnvironment.h) and `error()`.
class XSession {
public:
    // Managers of different families, for what depends on the window manager: openbox (stacking,
    // forgiving), IceWM (stacking; its taskbar with its own tray is a dock outside the client list,
    // it publishes _NET_WORKAREA and takes the Super key for itself) and i3 (tiling; i3bar with its
    // tray sits in a dock area outside the client list, and no _NET_WORKAREA is published); and
    // metacity (GNOME's, its settings in GSettings' memory backend: the defaults) and fluxbox
    // (its keys file copied from its defaults into the session's own home).
    enum class Manager { openbox, icewm, i3, metacity, fluxbox };
    static const char* name(Manager manager);

    struct Options {
        // One screen each; two or more make a multi-screen server (no Xinerama).
        std::vector<QSize> screens{QSize(1280, 800)};
        bool windowManager = false;
        Manager manager = Manager::openbox;
        bool tray = false; // trayer, 200 × 32 at the bottom right
        // Extensions the server leaves out ("Composite"), for what must cope without them.
        std::vector<std::string> extensionsOff;
        // RandR monitors set on the first screen before any client comes, each as
        // `xrandr --setmonitor` takes it ("LEFT 1280/338x900/270+0+0 screen"). The server runs
        // with -noreset, so they stay when the last client leaves.
        std::vector<std::string> monitors;
        // The screen scale a desktop sets at login, before any client comes: Xft.dpi in the
        // server's resources, as `xrdb -merge` leaves it, which Qt reads when it connects (96 is
        // scale 1, 120 is 1.25, 144 is 1.5, 192 is 2). 0 sets nothing.
        int xftDpi = 0;
        // A configuration file in place of the manager's defaults: an rc.xml for openbox, a
        // preferences file for IceWM, a config for i3, an init file for fluxbox, written as
        // ~/.fluxbox/init of the session's home (none: the manager's defaults; for i3, a bar at the
        // bottom with its tray; for fluxbox, a style without a wallpaper).
        std::string windowManagerConfig;
    };

    XSession();
    explicit XSession(Options options);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Starts Xvfb, then the window manager and the tray if asked. False, with error() saying
    // why, when anything did not come up; what did start is stopped again.
    bool start();
    // ":N", empty before start().
    const QByteArray& display() const { return m_display; }
    const QString& error() const { return m_error; }

    // The window manager on its own, for tests that watch it come and go.
    bool startWindowManager();
    // Stops the window manager and starts `manager` in its place, with `config` as in
    // Options::windowManagerConfig (none: its defaults), on the same server: one server serves
    // tests of several managers.
    bool startWindowManager(Manager manager, std::string config = {});
    Manager manager() const { return m_options.manager; }
    void stopWindowManager();
    bool startTray();
    void stop();

    // Sets DISPLAY and QT_QPA_PLATFORM=xcb for this process, so a QApplication made later
    // connects here.
    void exportToProcess() const;

    // A program's pid when it runs with this session's DISPLAY, stdout and stderr to /dev/null.
    pid_t spawn(const std::vector<std::string>& argv) const;

    // One shared session per test process and option set, started on first use; nullptr when it
    // did not start (error in `why`).
    static XSession* shared(const Options& options, QString* why = nullptr);

private:
    bool startServer();
    bool waitFor(const char* what, pid_t child, const std::function<bool()>& ready, int ms);
    bool setResources(const std::string& lines) const;
    bool serverAnswers() const;
    bool windowManagerManages() const;
    bool windowManagerAnswers(int ms);
    bool i3Answers() const;
    bool barReady() const;
    bool workAreaPublished() const;
    void closeAsked();
    bool trayOwnsItsSelection() const;

    Options m_options;
    pid_t m_server = -1;
    pid_t m_wm = -1;
    pid_t m_tray = -1;
    // The connection that asked the window manager whether it answers, open while it runs (see
    // windowManagerAnswers).
    xcb_connection_t* m_asked = nullptr;
    QByteArray m_display;
    QString m_error;
};
