#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// A private Wayland session for tests, its compositor started headless in a runtime folder:
// - weston (headless backend), with Xwayland when asked (started by weston at the first X
//   client, on a display number weston picks and logs);
// - sway (wlroots' headless backend, pixman renderer, no input devices), with a config of the
//   session's own: Xwayland, one 1920 × 1080 output whose background is the solid colour
//   `swayBackground`, and the lines the test adds;
// - mutter (`--headless --wayland --virtual-monitor 1920x1080`), always with Xwayland.
// sway and mutter may have a session bus of their own (dbus-daemon; mutter always has one),
// with the desktop's name (XDG_CURRENT_DESKTOP: "sway", "GNOME") and the session's variables
// pushed to its activation environment, and xdg-desktop-portal on it with PipeWire and its
// session manager, WirePlumber (on sway with xdg-desktop-portal-wlr started beside it; on mutter
// its GNOME backend comes by activation).
// Everything the session starts dies with the test process.
//
// Who runs it: sway refuses root, and a session bus and its portal answer only peers of the
// bus's own uid, while the commands the compositor runs (a key binding's) run as its user and
// must reach the app under test (its instance channel checks the peer's uid). So the compositor,
// the bus, the portals and the test process are one user: a test binary that runs as root
// (CI) calls runAsTestUser() before main, which makes the user `kwtest` when missing and runs
// the binary again as that user. Its build folder must then be one other users may enter and
// read (the binary and what lies beside it); nothing is written there.
//
// The session's programs keep their files (dconf's service the GSettings of the session) in the
// HOME and XDG folders of the process when started: call TestEnvironment::isolate() before
// start(), and give `runtime` the test's XDG_RUNTIME_DIR, so the app, the compositor and the
// commands it runs share one runtime folder (the instance channel's) and one home.
//
// Tests that use it carry the label `x11` or `e2e`. When a start fails, fail or skip with
// KW_UNAVAILABLE() (tests/support/TestEnvironment.h) and `error()`.
class WaylandSession {
public:
    enum class Compositor { weston, sway, mutter };
    struct Options {
        Compositor compositor = Compositor::weston;
        bool xwayland = true; // weston only: sway's and mutter's is always there
        bool sessionBus = false;
        // xdg-desktop-portal on the session's bus (implies sessionBus).
        bool portal = false;
        // A folder of portal descriptions (*.portal) for the frontend in place of the system's
        // (XDG_DESKTOP_PORTAL_DIR): a fake backend's, say. Empty: the system's.
        std::string portalDescriptions;
        // The runtime folder (kept when the session stops); empty: one of the session's own.
        std::string runtime;
        // sway: lines added to its config.
        std::string swayConfig;
        // mutter: a second virtual monitor's size ("1280x720"), beside the first;
        // empty: none.
        std::string mutterSecondMonitor;
        // Called with the bus's address once the bus and the compositor are up, before the portal
        // starts: where a fake portal backend takes its name, which the portal looks for as it
        // starts.
        std::function<void(const QByteArray& busAddress)> beforePortal;
    };
    // The background sway paints (RGB), which a still of the screen reads back.
    static constexpr unsigned swayBackground = 0x336699;
    static constexpr int width = 1920;
    static constexpr int height = 1080;
    // The user a root test process becomes (runAsTestUser).
    static constexpr const char* testUser = "kwtest";

    explicit WaylandSession(bool xwayland);
    explicit WaylandSession(Options options);
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // False, with error() saying why, when the compositor, Xwayland, the bus or the portal did
    // not come up in time; what did start is stopped again.
    bool start();
    void stop();
    const QString& error() const { return m_error; }

    // What a login to this session sets: XDG_SESSION_TYPE, XDG_RUNTIME_DIR, WAYLAND_DISPLAY,
    // and where there are: DISPLAY (and mutter's XAUTHORITY), XDG_CURRENT_DESKTOP, SWAYSOCK,
    // DBUS_SESSION_BUS_ADDRESS. Name and value each.
    std::vector<std::pair<QByteArray, QByteArray>> variables() const;
    // Sets variables() in this process, so the application made later and the backends see this
    // session as a login would have set it.
    void exportToProcess() const;
    // ":N" of Xwayland; empty without it.
    const QByteArray& display() const { return m_display; }
    const QByteArray& runtime() const { return m_runtime; }
    const QByteArray& swaySocket() const { return m_swaySocket; }
    const QByteArray& busAddress() const { return m_busAddress; }
    // "sway", "GNOME"; empty for weston.
    QByteArray currentDesktop() const;

    // Runs a program in the session's environment and waits for it (at most `ms`): its exit
    // status, -1 when it did not end in time or did not start. Its stdout in `out` when given.
    int run(const std::vector<std::string>& argv, QByteArray* out = nullptr, int ms = 10000) const;
    // A program started in the session's environment, left running (stopped with the session).
    pid_t spawn(const std::vector<std::string>& argv);
    // wtype with these arguments ("-M", "ctrl", "-k", "c", …): key presses the compositor takes
    // as a keyboard's. True when wtype succeeded.
    bool type(const std::vector<std::string>& wtypeArguments) const;
    // sway: swaymsg with these arguments; its output, and its status in `status` when given.
    QByteArray swaymsg(const std::vector<std::string>& arguments, int* status = nullptr) const;
    // sway: the focused window's app_id (a native window) or X11 class, empty when none.
    QString focusedWindow() const;
    // sway: starts foot, a native Wayland terminal, with this app_id, and waits until it has
    // the focus. Its pid, or -1 with error() saying why. `arguments` follow the app_id: foot's
    // options, then the command it runs (by default one that only waits).
    pid_t foot(const QString& appId, const std::vector<std::string>& arguments = {"sleep", "3600"});
    // grim's PNG of an area of the screen, empty when it failed.
    QByteArray grim(int x, int y, int w, int h) const;

    // Before main, in a test binary that runs as root: makes `kwtest` when missing and runs this
    // binary again as that user (never returning then). True at once when not root; false, with
    // `why`, when the user can't be made or can't run the binary.
    static bool runAsTestUser(std::string* why);

    // Spins the event loop until `done`, for about `ms` at most: whether `done` holds then.
    static bool waitUntil(const std::function<bool()>& done, int ms = 5000);

private:
    bool startWeston();
    bool startSway();
    bool startMutter();
    bool startBus();
    bool startPortal();
    bool waitFor(const QString& what, pid_t child, const std::function<bool()>& ready);
    bool socketAnswers(const QByteArray& name) const;
    bool nameOwned(const char* name) const;
    std::vector<std::string> childVariables() const;
    void fail(const QString& why);

    Options m_options;
    std::vector<pid_t> m_children;
    bool m_ownRuntime = false;
    QByteArray m_runtime;
    QByteArray m_socket;
    QByteArray m_log;
    QByteArray m_display;
    QByteArray m_xauthority;
    QByteArray m_swaySocket;
    QByteArray m_busAddress;
    QString m_error;
};

// A session for a test binary whose application (made by the test main) connects to the
// session's Xwayland. Made before main (at namespace scope, or from a function's static that a
// namespace-scope initialiser calls): runs the binary as the test user, isolates the test's home
// (TestEnvironment::isolate), starts the session with the test's runtime folder, and sets its
// variables and QT_QPA_PLATFORM=xcb in the process. Nothing starts for the test listing.
class WaylandBeforeMain {
public:
    explicit WaylandBeforeMain(WaylandSession::Options options);
    // Null when the session did not start; why() says why.
    WaylandSession* session() { return m_started ? &m_session : nullptr; }
    const std::string& why() const { return m_why; }

private:
    WaylandSession m_session;
    bool m_started = false;
    std::string m_why;
};

// For a test binary that starts its sessions in its tests. Made before main (at namespace
// scope): runs the binary as the test user and isolates the test's home
// (TestEnvironment::isolate). Nothing happens for the test listing.
struct WaylandTestUser {
    WaylandTestUser();
    // Why the binary can't run as the test user; empty when it does.
    std::string why;
};
