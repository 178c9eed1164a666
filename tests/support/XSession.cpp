#include "tests/support/XSession.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

extern char** environ;

pid_t launchChild(const std::vector<std::string>& argv, const std::vector<std::string>& drop,
                  const std::vector<std::string>& add, int keepFd, int outFd, int errFd)
{
    // Everything the child needs is made before fork(): after it, only exec-safe calls.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool dropped = false;
        for (const std::string& name : drop)
            dropped = dropped || (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
                                  entry[name.size()] == '=');
        if (!dropped) env.emplace_back(entry);
    }
    env.insert(env.end(), add.begin(), add.end());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(outFd >= 0 ? outFd : null, 1);
    ::dup2(errFd >= 0 ? errFd : null, 2);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
}

namespace {
using Clock = std::chrono::steady_clock;

// Generous: a machine compiling on every core can take seconds to start a server.
constexpr int serverMs = 20000;
constexpr int clientMs = 20000;

pid_t launch(const std::vector<std::string>& argv, const QByteArray& display, int keepFd = -1)
{
    std::vector<std::string> add;
    if (!display.isEmpty()) add.push_back("DISPLAY=" + display.toStdString());
    return launchChild(argv, {"DISPLAY"}, add, keepFd);
}

// The server, the window manager and the tray keep their files (openbox's log and sessions,
// IceWM's and i3's state) in a home of their own: a session may start before the test main moves
// HOME away from the user's real one. Made once a process, removed when it exits.
const std::string& desktopHome()
{
    // Never destroyed: the handler that removes the folder at exit still reads it.
    static const std::string* home = [] {
        const char* tmp = std::getenv("TMPDIR");
        auto* made = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/kw-desktop-XXXXXX");
        if (!::mkdtemp(made->data())) {
            *made = "/nonexistent";
            return made;
        }
        static const pid_t maker = ::getpid();
        std::atexit([] {
            if (::getpid() != maker) return;
            std::error_code ec;
            std::filesystem::remove_all(desktopHome(), ec);
        });
        return made;
    }();
    return *home;
}

pid_t launchDesktop(const std::vector<std::string>& argv, const QByteArray& display, int keepFd = -1)
{
    const std::string& home = desktopHome();
    // GSettings (metacity's) in memory: never the user's own settings.
    std::vector<std::string> add{"HOME=" + home,
                                 "XDG_CONFIG_HOME=" + home + "/config",
                                 "XDG_CACHE_HOME=" + home + "/cache",
                                 "XDG_DATA_HOME=" + home + "/data",
                                 "XDG_STATE_HOME=" + home + "/state",
                                 "GSETTINGS_BACKEND=memory"};
    if (!display.isEmpty()) add.push_back("DISPLAY=" + display.toStdString());
    return launchChild(argv,
                       {"DISPLAY", "HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                        "XDG_STATE_HOME", "GSETTINGS_BACKEND"},
                       add, keepFd);
}

void stopChild(pid_t& pid)
{
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

bool exited(pid_t pid)
{
    return pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) == pid;
}

struct Connection {
    explicit Connection(const QByteArray& display) : c(xcb_connect(display.constData(), nullptr)) {}
    // Borrows one that someone else closes.
    explicit Connection(xcb_connection_t* borrowed) : c(borrowed), owned(false) {}
    ~Connection()
    {
        if (owned) xcb_disconnect(c);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool ok() const { return !xcb_connection_has_error(c); }
    xcb_atom_t atom(const char* name) const
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    xcb_connection_t* c;
    bool owned = true;
};
} // namespace

XSession::XSession() = default;

XSession::XSession(Options options) : m_options(std::move(options)) {}

XSession::~XSession()
{
    stop();
}

void XSession::stop()
{
    stopChild(m_tray);
    stopWindowManager();
    stopChild(m_server);
    m_display.clear();
}

bool XSession::start()
{
    m_error.clear();
    // A server that dies while starting is tried once more before the test is told.
    bool up = false;
    for (int attempt = 0; attempt < 3 && !up; ++attempt)
        up = startServer();
    if (!up) return false;
    const bool ownTray =
        m_options.windowManager && (m_options.manager == Manager::icewm || m_options.manager == Manager::i3);
    if ((m_options.windowManager && !startWindowManager()) || (m_options.tray && !ownTray && !startTray())) {
        const QString why = m_error;
        stop();
        m_error = why;
        return false;
    }
    return true;
}

bool XSession::startServer()
{
    stop();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("no pipe for Xvfb");
        return false;
    }
    std::vector<std::string> argv{"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                  "-nolisten", "tcp",        "-noreset"};
    for (std::size_t i = 0; i < m_options.screens.size(); ++i) {
        const QSize s = m_options.screens[i];
        argv.insert(argv.end(), {"-screen", std::to_string(i),
                                 std::to_string(s.width()) + "x" + std::to_string(s.height()) + "x24"});
    }
    for (const std::string& extension : m_options.extensionsOff)
        argv.insert(argv.end(), {"-extension", extension});
    m_server = launchDesktop(argv, {}, fds[1]);
    ::close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + std::chrono::milliseconds(serverMs);
    pollfd p{fds[0], POLLIN, 0};
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (m_server <= 0 || left <= 0 || ::poll(&p, 1, int(left)) <= 0) break;
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        const bool gone = exited(m_server);
        m_error = gone ? QStringLiteral("Xvfb could not run (is xvfb installed?)")
                       : QStringLiteral("Xvfb did not start within %1 s").arg(serverMs / 1000);
        if (gone) m_server = -1;
        stopChild(m_server);
        return false;
    }
    m_display = ":" + QByteArray::fromStdString(number);
    if (!waitFor(
            "Xvfb", m_server, [this] { return serverAnswers(); }, clientMs))
        return false;
    if (m_options.xftDpi > 0 && !setResources("Xft.dpi:\t" + std::to_string(m_options.xftDpi) + "\n")) {
        m_error = QStringLiteral("the server's resources could not be set");
        stopChild(m_server);
        return false;
    }
    for (const std::string& monitor : m_options.monitors) {
        std::vector<std::string> xrandr{"xrandr", "--setmonitor"};
        std::size_t from = 0;
        for (std::size_t space; (space = monitor.find(' ', from)) != std::string::npos; from = space + 1)
            xrandr.push_back(monitor.substr(from, space - from));
        xrandr.push_back(monitor.substr(from));
        pid_t child = launch(xrandr, m_display);
        int status = -1;
        if (child <= 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            m_error = QStringLiteral("xrandr --setmonitor %1 failed (is x11-xserver-utils installed?)")
                          .arg(QString::fromStdString(monitor));
            stopChild(m_server);
            return false;
        }
    }
    return true;
}

bool XSession::waitFor(const char* what, pid_t child, const std::function<bool()>& ready, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        if (ready()) return true;
        if (exited(child)) {
            m_error = QStringLiteral("%1 on %2 exited while starting")
                          .arg(QLatin1String(what), QString::fromLatin1(m_display));
            if (child == m_server) m_server = -1;
            if (child == m_wm) m_wm = -1;
            if (child == m_tray) m_tray = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_error = QStringLiteral("%1 on %2 was not ready within %3 s")
                  .arg(QLatin1String(what), QString::fromLatin1(m_display))
                  .arg(ms / 1000);
    return false;
}

bool XSession::setResources(const std::string& lines) const
{
    // What xrdb writes: the root window's RESOURCE_MANAGER, text in the resource file's form.
    const Connection conn(m_display);
    if (!conn.ok()) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn.c)).data->root;
    const xcb_void_cookie_t set =
        xcb_change_property_checked(conn.c, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER,
                                    XCB_ATOM_STRING, 8, std::uint32_t(lines.size()), lines.data());
    xcb_generic_error_t* error = xcb_request_check(conn.c, set);
    std::free(error);
    return !error;
}

bool XSession::serverAnswers() const
{
    return Connection(m_display).ok();
}

const char* XSession::name(Manager manager)
{
    switch (manager) {
    case Manager::openbox:
        return "openbox";
    case Manager::icewm:
        return "icewm";
    case Manager::i3:
        return "i3";
    case Manager::metacity:
        return "metacity";
    case Manager::fluxbox:
        return "fluxbox";
    }
    return "?";
}

bool XSession::windowManagerManages() const
{
    // A manager sets its check window once it manages the screen; nothing signals that to us.
    Connection x(m_display);
    if (!x.ok()) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
    const xcb_atom_t check = x.atom("_NET_SUPPORTING_WM_CHECK");
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(x.c, xcb_get_property(x.c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool set = r && xcb_get_property_value_length(r) == 4;
    std::free(r);
    return set;
}

// openbox names itself on the root window early in its start, and a window mapped from then until
// it runs stays unmapped until something else reaches openbox: under load, for good. So the
// session is ready once openbox answers a request as it answers a window being mapped: the frame
// a window of ours would get, asked again and again until it is told. The window is never mapped,
// so nothing on the desktop changes, nor the focus.
bool XSession::windowManagerAnswers(int ms)
{
    // openbox may act on the requests still queued after the one it answered. Were this
    // connection closed, the server would hand its window ids to the next client, and openbox
    // would move and resize a window of a test's (seen: a test's 300 × 200 window made 1 × 1).
    // So it stays open until openbox stops.
    closeAsked();
    m_asked = xcb_connect(m_display.constData(), nullptr);
    Connection x(m_asked);
    if (!x.ok()) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
    const xcb_atom_t request = x.atom("_NET_REQUEST_FRAME_EXTENTS"), extents = x.atom("_NET_FRAME_EXTENTS");
    const xcb_window_t probe = xcb_generate_id(x.c);
    xcb_create_window(x.c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = probe;
    ask.type = request;
    auto askAgain = Clock::now();
    const bool told = waitFor(
        name(m_options.manager), m_wm,
        [&] {
            if (Clock::now() >= askAgain) {
                xcb_send_event(x.c, 0, root,
                               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                               reinterpret_cast<const char*>(&ask));
                askAgain = Clock::now() + std::chrono::milliseconds(50);
            }
            xcb_get_property_reply_t* r = xcb_get_property_reply(
                x.c, xcb_get_property(x.c, 0, probe, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
            const bool is = r && xcb_get_property_value_length(r) == 16;
            std::free(r);
            return is;
        },
        ms);
    xcb_destroy_window(x.c, probe);
    xcb_flush(x.c);
    return told;
}

void XSession::closeAsked()
{
    if (m_asked) xcb_disconnect(m_asked);
    m_asked = nullptr;
}

bool XSession::trayOwnsItsSelection() const
{
    Connection x(m_display);
    if (!x.ok()) return false;
    xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(
        x.c, xcb_get_selection_owner(x.c, x.atom("_NET_SYSTEM_TRAY_S0")), nullptr);
    const bool owned = r && r->owner != XCB_NONE;
    std::free(r);
    return owned;
}

// i3 answers no frame-extents request; it is ready once its IPC answers from its main loop and
// i3bar holds the tray selection (i3bar starts after i3 and asks i3 for its outputs first).
// IceWM's and i3's bars bring their own trays, so the session starts no trayer beside them.
bool XSession::i3Answers() const
{
    const pid_t child = launch({"i3-msg", "-t", "get_version"}, m_display);
    int status = -1;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

bool XSession::workAreaPublished() const
{
    Connection x(m_display);
    if (!x.ok()) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        x.c, xcb_get_property(x.c, 0, root, x.atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4), nullptr);
    const bool set = r && xcb_get_property_value_length(r) >= 16;
    std::free(r);
    return set;
}

bool XSession::barReady() const
{
    return trayOwnsItsSelection();
}

bool XSession::startWindowManager()
{
    stopWindowManager();
    m_error.clear();
    const char* wm = name(m_options.manager);
    const std::string& config = m_options.windowManagerConfig;
    std::vector<std::string> argv;
    switch (m_options.manager) {
    case Manager::openbox:
        argv = {"openbox", "--sm-disable"};
        if (!config.empty()) argv.insert(argv.end(), {"--config-file", config});
        break;
    case Manager::icewm:
        argv = {"icewm"};
        if (!config.empty()) argv.insert(argv.end(), {"--config", config});
        break;
    case Manager::i3: {
        std::string path = config;
        if (path.empty()) {
            // One file a display, in the test's own temporary folder.
            path =
                (QDir::tempPath() + QStringLiteral("/i3-%1.conf").arg(QString::fromLatin1(m_display.mid(1))))
                    .toStdString();
            QFile file(QString::fromStdString(path));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write("# i3 config file (v4)\nfont pango:DejaVu Sans 8\n"
                           "bar {\n    position bottom\n}\n") < 0) {
                m_error = QStringLiteral("couldn't write an i3 configuration in %1").arg(QDir::tempPath());
                return false;
            }
        }
        argv = {"i3", "-c", path};
        break;
    }
    case Manager::metacity:
        argv = {"metacity"};
        break;
    case Manager::fluxbox: {
        // Its init in the session's home, where it looks first: a style without a wallpaper, whose
        // setter would put up a message window where Xvfb has no image viewer to show it.
        const QString folder = QString::fromStdString(desktopHome()) + QStringLiteral("/.fluxbox");
        QByteArray init = "session.configVersion: 13\nsession.styleFile: /usr/share/fluxbox/styles/Makro\n";
        if (!config.empty()) {
            QFile given(QString::fromStdString(config));
            if (!given.open(QIODevice::ReadOnly)) {
                m_error = QStringLiteral("couldn't read the fluxbox init %1").arg(given.fileName());
                return false;
            }
            init = given.readAll();
        }
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/init"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(init) < 0) {
            m_error = QStringLiteral("couldn't write fluxbox's init in %1").arg(folder);
            return false;
        }
        argv = {"fluxbox"};
        break;
    }
    }
    m_wm = launchDesktop(argv, m_display);
    bool ready = m_wm > 0 && waitFor(
                                 wm, m_wm, [this] { return windowManagerManages(); }, clientMs);
    if (ready && m_options.manager == Manager::i3)
        ready = waitFor(
                    wm, m_wm, [this] { return i3Answers(); }, clientMs) &&
                waitFor(
                    "i3bar", m_wm, [this] { return barReady(); }, clientMs);
    else if (ready && m_options.manager == Manager::fluxbox)
        // fluxbox answers no frame-extents request for a window it doesn't manage; it has laid
        // out its toolbar once it publishes the work area that leaves.
        ready = waitFor(
            wm, m_wm, [this] { return workAreaPublished(); }, clientMs);
    else if (ready)
        ready = windowManagerAnswers(clientMs);
    // IceWM's taskbar comes after its check window; its tray is ready once the work area is too.
    if (ready && m_options.manager == Manager::icewm)
        ready = waitFor(
            "icewm's taskbar", m_wm, [this] { return barReady(); }, clientMs);
    if (!ready) {
        if (m_error.isEmpty() || m_wm <= 0)
            m_error = QStringLiteral("%1 did not start (is %1 installed?)").arg(QLatin1String(wm));
        stopWindowManager();
        return false;
    }
    return true;
}

bool XSession::startWindowManager(Manager manager, std::string config)
{
    m_options.windowManagerConfig = std::move(config);
    m_options.manager = manager;
    return startWindowManager();
}

void XSession::stopWindowManager()
{
    stopChild(m_wm);
    closeAsked();
}

bool XSession::startTray()
{
    stopChild(m_tray);
    m_tray = launchDesktop({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                            "--width", "200", "--height", "32", "--transparent", "false"},
                           m_display);
    if (m_tray <= 0 || !waitFor(
                           "trayer", m_tray, [this] { return trayOwnsItsSelection(); }, clientMs)) {
        if (m_tray <= 0) m_error = QStringLiteral("trayer did not start (is trayer installed?)");
        stopChild(m_tray);
        return false;
    }
    return true;
}

void XSession::exportToProcess() const
{
    ::setenv("DISPLAY", m_display.constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
}

pid_t XSession::spawn(const std::vector<std::string>& argv) const
{
    return launch(argv, m_display);
}

XSession* XSession::shared(const Options& options, QString* why)
{
    auto key = [](const Options& o) {
        std::string k = std::to_string(o.windowManager) + std::to_string(o.tray) + name(o.manager);
        for (const QSize& s : o.screens)
            k += " " + std::to_string(s.width()) + "x" + std::to_string(s.height());
        for (const std::string& e : o.extensionsOff)
            k += " -" + e;
        for (const std::string& m : o.monitors)
            k += " monitor " + m;
        k += " dpi " + std::to_string(o.xftDpi);
        k += " wm " + o.windowManagerConfig;
        return k;
    };
    struct Entry {
        std::unique_ptr<XSession> session;
        QString error;
    };
    static std::map<std::string, Entry> sessions;
    auto [it, made] = sessions.try_emplace(key(options));
    if (made) {
        it->second.session = std::make_unique<XSession>(options);
        if (!it->second.session->start()) {
            it->second.error = it->second.session->error();
            it->second.session.reset();
        }
    }
    if (why) *why = it->second.error;
    return it->second.session.get();
}
