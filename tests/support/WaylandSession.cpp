/*
 * Runs a headless compositor (weston, sway or mutter) for tests, with a session bus, Xwayland and
 * desktop portal as the options ask, and drives programs inside it. start() goes bus, compositor,
 * portal; the long-lived processes land in m_children, and waitFor() polls until one is ready or
 * tears the whole session down. variables() turns what startup has learnt into the environment
 * that run(), spawn() and exportToProcess() hand on. Started as root, the binary first re-executes
 * itself as a test user, which is why the last two classes do their work in constructors, before
 * main.
 */
#include "tests/support/WaylandSession.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/XSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;
// Generous, as for Xvfb: a machine compiling on every core can take seconds.
constexpr int startMs = 20000;

// Asking also reaps: once this has returned true for a child, its pid is free for the system to
// reuse. The caller must then forget it, as waitFor() does by erasing it from m_children. A pid of
// 0 or less, from a launch that failed, counts as ended.
bool exited(pid_t pid)
{
    return pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) == pid;
}

void stopChild(pid_t pid)
{
    // Not just a shortcut: kill() takes 0 as the caller's own process group and -1 as every
    // process it may signal, so a failed launch's pid must not reach it.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // Three seconds to end by itself, looked at every 10 ms, then SIGKILL. As that can't be
    // caught, the blocking waitpid after it comes back, and no zombie is left.
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < deadline)
        if (exited(pid))
            return;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

bool xServerAnswers(const QByteArray& display)
{
    // xcb_connect never returns null: a failure shows only in xcb_connection_has_error, and even a
    // failed connection has to be disconnected to free it. Connecting includes the X handshake, so
    // true means the server takes clients, not merely that its socket exists. The cookie, if one
    // is needed, comes from this process's environment, not the session's.
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    const bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return ok;
}

QByteArray readAll(const QByteArray& path)
{
    // A file that can't be opened reads as empty, which the startup polls take as "nothing there
    // yet".
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The variables a session sets, for the programs it starts to drop from this process's own.
const std::vector<std::string>& sessionNames()
{
    // Has to cover each name variables() can return; otherwise a program could inherit the
    // tester's own value where the session has none. WAYLAND_SOCKET and I3SOCK are never set here
    // but are dropped too: a Wayland client prefers the first to WAYLAND_DISPLAY.
    static const std::vector<std::string> names{
        "XDG_SESSION_TYPE",        "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY",
        "WAYLAND_SOCKET",          "DISPLAY",         "XAUTHORITY",
        "XDG_CURRENT_DESKTOP",     "SWAYSOCK",        "I3SOCK",
        "DBUS_SESSION_BUS_ADDRESS"};
    return names;
}

// The focused node of sway's tree, depth first.
QJsonObject focusedNode(const QJsonObject& node)
{
    // The node comes back whole, children included. It need not be a window: with nothing open
    // sway focuses the workspace, so focusedWindow() checks the type.
    if (node.value(QStringLiteral("focused")).toBool()) return node;
    for (const char* list : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(list)).toArray()) {
            const QJsonObject found = focusedNode(child.toObject());
            if (!found.isEmpty()) return found;
        }
    return {};
}
} // namespace

WaylandSession::WaylandSession(bool xwayland)
{
    m_options.xwayland = xwayland;
}

WaylandSession::WaylandSession(Options options) : m_options(std::move(options))
{
    // The portal and mutter can't do without a bus, so asking for either turns it on. Likewise
    // startSway() and startMutter() wait for an X display, so xwayland = false has an effect with
    // weston only.
    if (m_options.portal || m_options.compositor == Compositor::mutter) m_options.sessionBus = true;
    if (m_options.compositor != Compositor::weston) m_options.xwayland = true;
}

WaylandSession::~WaylandSession()
{
    stop();
}

void WaylandSession::stop()
{
    // Last started first: the portal before the compositor, the bus last.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        stopChild(*it);
    m_children.clear();
    // A folder passed in by the options belongs to the caller and stays, with the files the
    // session wrote in it; only one made by start() is removed.
    if (!m_runtime.isEmpty() && m_ownRuntime)
        // With what the session's clients left there (an app's instance folder).
        QDir(QString::fromLocal8Bit(m_runtime)).removeRecursively();
    // Emptying these makes a second stop() harmless and lets start() run again, as its polls take
    // an empty m_display or m_xauthority to mean "not found yet". m_error is left for the caller
    // to read.
    m_runtime.clear();
    m_display.clear();
    m_xauthority.clear();
    m_swaySocket.clear();
    m_busAddress.clear();
    m_socket.clear();
}

void WaylandSession::fail(const QString& why)
{
    m_error = why;
    stop();
    m_error = why;
}

QByteArray WaylandSession::currentDesktop() const
{
    switch (m_options.compositor) {
    case Compositor::sway:
        return "sway";
    case Compositor::mutter:
        return "GNOME";
    case Compositor::weston:
        break;
    }
    // Empty for weston: variables() then leaves XDG_CURRENT_DESKTOP out.
    return {};
}

bool WaylandSession::socketAnswers(const QByteArray& name) const
{
    // Like WAYLAND_DISPLAY, a name is either an absolute path or relative to the runtime folder.
    const QByteArray path = name.startsWith('/') ? name : m_runtime + '/' + name;
    sockaddr_un address{};
    // The path needs a closing zero inside sun_path, which the zeroed struct supplies. With
    // Linux's 108 bytes a path of 107 passes and one of 108 is refused.
    if (name.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Connecting tells more than the file's existence: a socket file can be there before its
    // server listens, and can outlast it.
    const bool ok =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

bool WaylandSession::waitFor(const QString& what, pid_t child, const std::function<bool()>& ready)
{
    // ready() is tried before the child or the clock is looked at, so something already up passes
    // at once. After a false return the session has been stopped and m_error says why; callers
    // only have to return.
    const auto deadline = Clock::now() + std::chrono::milliseconds(startMs);
    while (!ready()) {
        if (child > 0 && exited(child)) {
            // exited() has just reaped it. Left in the list, the pid would be signalled by the
            // stop() inside fail(), when it may already belong to another process.
            std::erase(m_children, child);
            fail(QStringLiteral("%1 exited while starting").arg(what));
            return false;
        }
        if (Clock::now() > deadline) {
            fail(QStringLiteral("%1 was not ready within %2 s").arg(what).arg(startMs / 1000));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool WaylandSession::start()
{
    // Starting again ends the earlier session first, so its children and folder don't leak.
    stop();
    m_error.clear();
    if (!m_options.runtime.empty()) {
        m_runtime = QByteArray::fromStdString(m_options.runtime);
        m_ownRuntime = false;
    } else {
        char folder[] = "/tmp/kw-wayland-XXXXXX";
        if (!::mkdtemp(folder)) {
            m_error = QStringLiteral("no runtime folder for the compositor");
            return false;
        }
        m_runtime = folder;
        m_ownRuntime = true;
    }
    // mkdir's mode is cut by the umask: under 022, 01777 comes out as 01755, and other users'
    // servers couldn't add sockets. The chmod puts the bits back, but only on a folder made here;
    // one that exists is left alone.
    if (m_options.xwayland) {
        // Xwayland listens where every X server does; the compositors leave making it to others.
        if (::mkdir("/tmp/.X11-unix", 01777) == 0) ::chmod("/tmp/.X11-unix", 01777);
    }
    if (m_options.compositor != Compositor::weston && ::geteuid() == 0) {
        fail(QStringLiteral("sway and mutter are not run as root here: call WaylandSession::runAsTestUser() "
                            "before main"));
        return false;
    }
    // Before the compositor, since startSway() and startMutter() pass the bus address on to it.
    if (m_options.sessionBus && !startBus()) return false;
    bool up = false;
    switch (m_options.compositor) {
    case Compositor::weston:
        up = startWeston();
        break;
    case Compositor::sway:
        up = startSway();
        break;
    case Compositor::mutter:
        up = startMutter();
        break;
    }
    // The activation environment has to wait until here: DISPLAY, SWAYSOCK and XAUTHORITY are
    // learnt while the compositor starts, and variables() leaves out what isn't known yet.
    if (!up) return false;
    if (m_options.sessionBus) {
        // Activated services (the portal's backends, dconf's service) see the session as a login
        // leaves it; the portal picks its backend by XDG_CURRENT_DESKTOP.
        std::vector<std::string> argv{"dbus-update-activation-environment"};
        // The bus address is held back because dbus-daemon gives it to the services it starts by
        // itself.
        for (const auto& [name, value] : variables())
            if (name != "DBUS_SESSION_BUS_ADDRESS") argv.push_back((name + '=' + value).toStdString());
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            if (const char* value = std::getenv(name)) argv.push_back(std::string(name) + '=' + value);
        if (!m_options.portalDescriptions.empty())
            argv.push_back("XDG_DESKTOP_PORTAL_DIR=" + m_options.portalDescriptions);
        if (run(argv) != 0) {
            fail(QStringLiteral("dbus-update-activation-environment failed"));
            return false;
        }
    }
    // The caller's last chance to put something on the bus before the portal comes up and looks
    // for it.
    if (m_options.portal && m_options.beforePortal) m_options.beforePortal(m_busAddress);
    if (m_options.portal && !startPortal()) return false;
    return true;
}

bool WaylandSession::startWeston()
{
    m_socket = "wayland-kw";
    m_log = m_runtime + "/weston.log";
    std::vector<std::string> argv{"weston", "--backend=headless-backend.so",
                                  "--socket=" + m_socket.toStdString(), "--idle-time=0",
                                  "--log=" + m_log.toStdString()};
    if (m_options.xwayland) argv.emplace_back("--xwayland");
    const pid_t weston = launchChild(argv, {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "DISPLAY"},
                                     {"XDG_RUNTIME_DIR=" + m_runtime.toStdString()});
    m_children.push_back(weston);
    return waitFor(
        m_options.xwayland ? QStringLiteral("weston with Xwayland") : QStringLiteral("weston"), weston, [&] {
            // Runs every 20 ms and gets further as weston does: its socket, then the display
            // number in its log, then the X server. From "xserver listening on display :1" it
            // keeps ":1" in m_display, so later rounds skip the log.
            if (!socketAnswers(m_socket)) return false;
            if (!m_options.xwayland) return true;
            if (m_display.isEmpty()) {
                const auto found = QRegularExpression(QStringLiteral("xserver listening on display (:\\d+)"))
                                       .match(QString::fromLocal8Bit(readAll(m_log)));
                if (!found.hasMatch()) return false;
                m_display = found.captured(1).toLatin1();
            }
            // The first client makes weston start Xwayland.
            return xServerAnswers(m_display);
        });
}

bool WaylandSession::startSway()
{
    const QByteArray config = m_runtime + "/sway-kw.config";
    {
        // The block closes the file, and so flushes it, before sway is launched to read it.
        QFile file(QString::fromLocal8Bit(config));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fail(QStringLiteral("can't write sway's config"));
            return false;
        }
        // The colour is padded to six hex digits: 0x00ff00 would otherwise be written as "ff00",
        // which is no colour of the form #rrggbb.
        file.write(QStringLiteral("xwayland enable\noutput HEADLESS-1 resolution %1x%2 bg #%3 solid_color\n")
                       .arg(width)
                       .arg(height)
                       .arg(swayBackground, 6, 16, QLatin1Char('0'))
                       .toLatin1());
        // After the lines above, so a test's own settings can add to them or replace them.
        file.write(QByteArray::fromStdString(m_options.swayConfig));
        file.write("\n");
    }
    m_log = m_runtime + "/sway.log";
    const int log = ::open(m_log.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // wlroots runs here without hardware: a headless backend, no complaint about missing input
    // devices, and pixman drawing in software instead of a GPU.
    std::vector<std::string> add{"XDG_RUNTIME_DIR=" + m_runtime.toStdString(),
                                 "WLR_BACKENDS=headless",
                                 "WLR_LIBINPUT_NO_DEVICES=1",
                                 "WLR_RENDERER=pixman",
                                 "XDG_SESSION_TYPE=wayland",
                                 "XDG_CURRENT_DESKTOP=sway"};
    if (!m_busAddress.isEmpty()) add.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_busAddress.toStdString());
    const pid_t sway = launchChild({"sway", "-c", config.toStdString()}, sessionNames(), add, -1, log, log);
    if (log >= 0) ::close(log);
    m_children.push_back(sway);
    // sway puts its user id and pid in the socket's name, such as sway-ipc.1000.4321.sock. The pid
    // launchChild() returns must therefore be sway's own, not that of a shell or wrapper around
    // it.
    const QByteArray ipc =
        m_runtime + "/sway-ipc." + QByteArray::number(::getuid()) + '.' + QByteArray::number(sway) + ".sock";
    if (!waitFor(QStringLiteral("sway"), sway, [&] { return socketAnswers(ipc); })) return false;
    // Set before the first swaymsg(), which passes it with -s.
    m_swaySocket = ipc;
    // What sway gives its clients is what it says to a command of its own.
    const QByteArray names = m_runtime + "/sway-kw.names";
    // A runtime folder given by the options outlives stop(), so a file from an earlier start could
    // be taken for this one's answer.
    QFile::remove(QString::fromLocal8Bit(names));
    // sway runs the line in a shell of its own, whose environment holds the names wanted. Writing
    // to ".part" and renaming means the wait below can't find the file half written. swaymsg
    // prints sway's reply, so no output at all means sway wasn't reached.
    if (swaymsg({"exec", "printf '%s %s\\n' \"$WAYLAND_DISPLAY\" \"$DISPLAY\" > " + names.toStdString() +
                             ".part && mv " + names.toStdString() + ".part " + names.toStdString()})
            .isEmpty()) {
        fail(QStringLiteral("swaymsg didn't answer"));
        return false;
    }
    if (!waitFor(QStringLiteral("sway's exec"), sway,
                 [&] { return QFileInfo::exists(QString::fromLocal8Bit(names)); }))
        return false;
    // "wayland-1 :0" splits into the socket and the X display. If DISPLAY was empty, trimming
    // leaves one piece and value(1) is empty, which the check below turns into a failure.
    const QList<QByteArray> told = readAll(names).trimmed().split(' ');
    m_socket = told.value(0);
    m_display = told.value(1);
    if (m_socket.isEmpty() || m_display.isEmpty()) {
        fail(QStringLiteral("sway named no Wayland or X display"));
        return false;
    }
    // The first X client makes sway start Xwayland.
    return waitFor(QStringLiteral("sway's Xwayland"), sway,
                   [&] { return socketAnswers(m_socket) && xServerAnswers(m_display); });
}

bool WaylandSession::startMutter()
{
    m_socket = "wayland-kw-mutter";
    m_log = m_runtime + "/mutter.log";
    const int log = ::open(m_log.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The bus address can be added without a check: the constructor turns sessionBus on for
    // mutter.
    const std::vector<std::string> add{"XDG_RUNTIME_DIR=" + m_runtime.toStdString(),
                                       "XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=GNOME",
                                       "DBUS_SESSION_BUS_ADDRESS=" + m_busAddress.toStdString()};
    std::vector<std::string> argv{"mutter",
                                  "--headless",
                                  "--wayland",
                                  "--wayland-display",
                                  m_socket.toStdString(),
                                  "--virtual-monitor",
                                  std::to_string(width) + 'x' + std::to_string(height)};
    if (!m_options.mutterSecondMonitor.empty())
        argv.insert(argv.end(), {"--virtual-monitor", m_options.mutterSecondMonitor});
    const pid_t mutter = launchChild(argv, sessionNames(), add, -1, log, log);
    if (log >= 0) ::close(log);
    m_children.push_back(mutter);
    return waitFor(QStringLiteral("mutter"), mutter, [&] {
        if (!socketAnswers(m_socket)) return false;
        // As with weston, the display is read from the log once: "Using public X11 display :0"
        // gives ":0". Until the line is there, the poll goes round again.
        if (m_display.isEmpty()) {
            const auto found = QRegularExpression(QStringLiteral("Using public X11 display (:\\d+)"))
                                   .match(QString::fromLocal8Bit(readAll(m_log)));
            if (!found.hasMatch()) return false;
            m_display = found.captured(1).toLatin1();
        }
        if (m_xauthority.isEmpty()) {
            // Mutter's Xwayland takes clients with the cookie it leaves in the runtime folder.
            const QStringList cookies = QDir(QString::fromLocal8Bit(m_runtime))
                                            .entryList({QStringLiteral(".mutter-Xwaylandauth.*")},
                                                       QDir::Files | QDir::Hidden, QDir::Time);
            // Sorted newest first, so front() is this start's cookie even if a kept runtime folder
            // holds older ones. The name starts with a dot, hence QDir::Hidden above.
            if (cookies.isEmpty()) return false;
            m_xauthority = m_runtime + '/' + cookies.front().toLocal8Bit();
        }
        // xServerAnswers() would look for the cookie in this process's environment, where it isn't
        // yet. run() hands xset the session's DISPLAY and XAUTHORITY, both known by now.
        return run({"xset", "q"}, nullptr, 5000) == 0;
    });
}

bool WaylandSession::startBus()
{
    // --nofork keeps the daemon our direct child, so the pid stored is the one to watch and later
    // stop. With the address set, variables() includes it from here on.
    m_busAddress = "unix:path=" + m_runtime + "/bus";
    const pid_t bus = launchChild(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + m_busAddress.toStdString()},
        sessionNames(), {"XDG_RUNTIME_DIR=" + m_runtime.toStdString()});
    m_children.push_back(bus);
    return waitFor(QStringLiteral("the session bus"), bus, [&] { return socketAnswers(m_runtime + "/bus"); });
}

bool WaylandSession::nameOwned(const char* name) const
{
    // gdbus exits with 0 whether or not the name is taken and prints (true,) or (false,), so the
    // exit code and the text are both needed. run() points it at the session's bus.
    QByteArray out;
    return run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name},
               &out, 5000) == 0 &&
           out.contains("true");
}

bool WaylandSession::startPortal()
{
    std::vector<std::string> portalEnv;
    if (!m_options.portalDescriptions.empty())
        portalEnv.push_back("XDG_DESKTOP_PORTAL_DIR=" + m_options.portalDescriptions);
    // The portals' screen casts go through PipeWire; xdg-desktop-portal-wlr ends without it.
    const pid_t pipewire = spawn({"pipewire"});
    // The name is relative, so the socket is looked for in the session's runtime folder.
    if (!waitFor(QStringLiteral("pipewire"), pipewire, [&] { return socketAnswers("pipewire-0"); }))
        return false;
    // PipeWire links a cast's consumer to its source only through a session manager.
    spawn({"wireplumber"});
    // Only sway needs this backend started by hand; it is ready once it owns its name on the bus,
    // which the portal then calls it by.
    if (m_options.compositor == Compositor::sway) {
        const pid_t wlr = spawn({"/usr/libexec/xdg-desktop-portal-wlr"});
        if (!waitFor(QStringLiteral("xdg-desktop-portal-wlr"), wlr,
                     [&] { return nameOwned("org.freedesktop.impl.portal.desktop.wlr"); }))
            return false;
    }
    // launchChild() directly, as spawn() has no way to add a variable; the pid therefore has to be
    // put in m_children here.
    std::vector<std::string> add = childVariables();
    add.insert(add.end(), portalEnv.begin(), portalEnv.end());
    const pid_t portal = launchChild({"/usr/libexec/xdg-desktop-portal"}, sessionNames(), add);
    m_children.push_back(portal);
    return waitFor(QStringLiteral("xdg-desktop-portal"), portal,
                   [&] { return nameOwned("org.freedesktop.portal.Desktop"); });
}

std::vector<std::pair<QByteArray, QByteArray>> WaylandSession::variables() const
{
    // These three are in the list from the start; the rest appear as startup finds them, so a
    // program run halfway through sees only what is known by then.
    std::vector<std::pair<QByteArray, QByteArray>> out{
        {"XDG_SESSION_TYPE", "wayland"}, {"XDG_RUNTIME_DIR", m_runtime}, {"WAYLAND_DISPLAY", m_socket}};
    if (!m_display.isEmpty()) out.emplace_back("DISPLAY", m_display);
    if (!m_xauthority.isEmpty()) out.emplace_back("XAUTHORITY", m_xauthority);
    if (const QByteArray desktop = currentDesktop(); !desktop.isEmpty())
        out.emplace_back("XDG_CURRENT_DESKTOP", desktop);
    if (!m_swaySocket.isEmpty()) out.emplace_back("SWAYSOCK", m_swaySocket);
    if (!m_busAddress.isEmpty()) out.emplace_back("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
    return out;
}

void WaylandSession::exportToProcess() const
{
    // Changes this process for good: stop() doesn't put the old values back.
    for (const auto& [name, value] : variables())
        qputenv(name.constData(), value);
}

std::vector<std::string> WaylandSession::childVariables() const
{
    std::vector<std::string> add;
    for (const auto& [name, value] : variables())
        add.push_back((name + '=' + value).toStdString());
    return add;
}

int WaylandSession::run(const std::vector<std::string>& argv, QByteArray* out, int ms) const
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    // Our copy of the write end is closed straight afterwards. While it stayed open, the read
    // below would never meet the end of the output, and each call would last until its deadline.
    const pid_t child = launchChild(argv, sessionNames(), childVariables(), -1, fds[1]);
    ::close(fds[1]);
    // One deadline for reading and for the child's exit together, so the call takes about ms at
    // most.
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    QByteArray got;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        // 0 is the time running out, less is an error; both end the reading and leave the verdict
        // to the waits below.
        if (::poll(&p, 1, int(left)) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, n);
    }
    ::close(fds[0]);
    int status = 0;
    while (Clock::now() < deadline && ::waitpid(child, &status, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Three cases meet here. If the loop above reaped the child, this call returns -1 and leaves
    // status as it was. If the child ended but something it started held the pipe until the
    // deadline, the loop never ran and this call reaps it. Only 0 means it still runs, and it is
    // killed.
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // A timeout leaves *out untouched. Below, a child ended by a signal also gives -1, but
        // with what it had printed.
        return -1;
    }
    if (out) *out = got;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t WaylandSession::spawn(const std::vector<std::string>& argv)
{
    // The session owns the pid from here and will stop and reap it, so callers shouldn't wait on
    // it themselves.
    const pid_t pid = launchChild(argv, sessionNames(), childVariables());
    // Before the compositor goes, which would end it anyway.
    m_children.push_back(pid);
    return pid;
}

bool WaylandSession::type(const std::vector<std::string>& wtypeArguments) const
{
    // wtype's keys go to whichever window has the focus, so settle that first, as foot() does.
    std::vector<std::string> argv{"wtype"};
    argv.insert(argv.end(), wtypeArguments.begin(), wtypeArguments.end());
    return run(argv) == 0;
}

QByteArray WaylandSession::swaymsg(const std::vector<std::string>& arguments, int* status) const
{
    std::vector<std::string> argv{"swaymsg", "-s", m_swaySocket.toStdString()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    QByteArray out;
    const int code = run(argv, &out);
    // The output is returned even when the command failed, since sway explains a refusal in its
    // reply; a caller who cares has to ask for the status.
    if (status) *status = code;
    return out;
}

QString WaylandSession::focusedWindow() const
{
    // Outside sway, or when swaymsg fails, the text doesn't parse, the node is empty and so is the
    // result.
    const QJsonObject node = focusedNode(QJsonDocument::fromJson(swaymsg({"-t", "get_tree"})).object());
    if (node.value(QStringLiteral("type")) != QLatin1String("con") &&
        node.value(QStringLiteral("type")) != QLatin1String("floating_con"))
        return {};
    const QString appId = node.value(QStringLiteral("app_id")).toString();
    if (!appId.isEmpty()) return appId;
    // An X window has a null app_id in the tree, which reads as empty; its WM_CLASS stands in for
    // it.
    return node.value(QStringLiteral("window_properties"))
        .toObject()
        .value(QStringLiteral("class"))
        .toString();
}

pid_t WaylandSession::foot(const QString& appId, const std::vector<std::string>& arguments)
{
    // A command of its own: the test user's login shell may be none.
    std::vector<std::string> argv{"foot", "--app-id=" + appId.toStdString()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = spawn(argv);
    // Waiting for the focus means type() can follow straight away. If the window never gets it,
    // waitFor() stops the whole session, not just foot.
    if (!waitFor(QStringLiteral("foot"), pid, [&] { return focusedWindow() == appId; })) return -1;
    return pid;
}

QByteArray WaylandSession::grim(int x, int y, int w, int h) const
{
    QByteArray png;
    // grim takes "x,y wxh", such as "10,20 300x200"; the "-" sends the PNG to standard output,
    // where run() collects it.
    const std::string area =
        std::to_string(x) + ',' + std::to_string(y) + ' ' + std::to_string(w) + 'x' + std::to_string(h);
    if (run({"grim", "-g", area, "-"}, &png) != 0) return {};
    return png;
}

bool WaylandSession::runAsTestUser(std::string* why)
{
    // As an ordinary user there is nothing to do. As root this either returns false with a reason
    // or doesn't return at all: the binary starts again from the top and comes through here as the
    // test user.
    if (::geteuid() != 0) return true;
    passwd* user = ::getpwnam(testUser);
    // Made once on a machine; parallel test processes may try at the same moment, and useradd
    // refuses while another holds the user database's lock.
    for (int attempt = 0; !user && attempt < 50; ++attempt) {
        // Up to 50 tries with 100 ms between them, about five seconds of waiting. A try also
        // succeeds when another process made the user meanwhile, as only the lookup below counts,
        // not useradd's exit code.
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const pid_t made = launchChild({"useradd", "--system", "--no-create-home", "--home-dir",
                                        "/nonexistent", "--shell", "/usr/sbin/nologin", testUser},
                                       {}, {});
        ::waitpid(made, nullptr, 0);
        user = ::getpwnam(testUser);
    }
    if (!user) {
        *why = std::string("couldn't make the test user ") + testUser + " (useradd)";
        return false;
    }
    // Copied out because getpwnam's record is static storage that a later lookup may overwrite.
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    if (::mkdir("/tmp/.X11-unix", 01777) == 0) ::chmod("/tmp/.X11-unix", 01777);
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        *why = "couldn't read /proc/self/exe";
        return false;
    }
    // readlink doesn't terminate what it writes; the byte kept back above is for this zero.
    exe[n] = 0;
    const QByteArray cmdline = readAll("/proc/self/cmdline");
    std::vector<std::string> args;
    for (const QByteArray& a : cmdline.split('\0'))
        args.push_back(a.toStdString());
    // Each argument in cmdline ends with a zero byte, so "a\0b\0" splits into "a", "b" and an
    // empty piece. One piece is dropped, which keeps a last argument that really is empty.
    if (!args.empty() && args.back().empty()) args.pop_back();
    // Whether the user can reach the binary, asked as that user before leaving root for good.
    bool reachable = false;
    // The group goes first, since without root's user id it could no longer be changed. AT_EACCESS
    // makes the check use these effective ids; plain access rules would ask for the real user,
    // still root.
    if (::setegid(gid) == 0 && ::seteuid(uid) == 0)
        reachable = ::faccessat(AT_FDCWD, exe, R_OK | X_OK, AT_EACCESS) == 0;
    // The other way round: root's user id comes back first, as it is what allows the group change.
    if (::seteuid(0) != 0 || ::setegid(0) != 0) {
        *why = "couldn't return to root";
        return false;
    }
    if (!reachable) {
        *why = std::string("the test user ") + testUser + " can't run " + exe +
               ": build in a folder other users may enter";
        return false;
    }
    // Order matters: setuid by root changes the real, effective and saved ids at once, after which
    // setgroups and setgid would be refused.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
        *why = std::string("couldn't become ") + testUser;
        return false;
    }
    ::setenv("USER", testUser, 1);
    ::setenv("LOGNAME", testUser, 1);
    // Root's runtime folder is not this user's; the test main makes one.
    ::unsetenv("XDG_RUNTIME_DIR");
    // Pointers into the strings of args, which must not change until execv; the array ends with a
    // null.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe, argv.data());
    // No way back to root: said here, as the caller can't go on.
    std::fprintf(stderr, "couldn't run %s again as %s\n", exe, testUser);
    ::_exit(127);
}

namespace {
WaylandSession::Options inTestRuntime(WaylandSession::Options options, std::string* why)
{
    // Listing tests needs no compositor. A non-empty why is how the constructor below knows not to
    // start one.
    if (readAll("/proc/self/cmdline").contains("--gtest_list_tests")) {
        *why = "not started for the test listing";
        return options;
    }
    if (!WaylandSession::runAsTestUser(why)) return options;
    // Only after the change of user, so that the test root belongs to the user who will write in
    // it. It also sets the XDG_RUNTIME_DIR read next, so the compositor's files go away with the
    // test root.
    TestEnvironment::isolate();
    options.runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
    return options;
}
} // namespace

WaylandTestUser::WaylandTestUser()
{
    if (readAll("/proc/self/cmdline").contains("--gtest_list_tests")) return;
    // At a test listing why stays empty though nothing was done; otherwise a reason in it means
    // the test user couldn't be had.
    if (WaylandSession::runAsTestUser(&why)) TestEnvironment::isolate();
}

bool WaylandSession::waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        // Waiting this way keeps this process's own Qt events going, so signals and replies that
        // done() depends on can arrive.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // Asked once more, so a condition met during the last pause still counts. done() must
    // therefore bear being called again after it was true.
    return done();
}

// The session's initialiser writes to m_why, so m_why has to be declared before m_session in the
// class.
WaylandBeforeMain::WaylandBeforeMain(WaylandSession::Options options)
    : m_session(inTestRuntime(std::move(options), &m_why))
{
    if (!m_why.empty()) return;
    if (!m_session.start()) {
        m_why = "couldn't start the Wayland session: " + m_session.error().toStdString();
        return;
    }
    m_started = true;
    // Has to happen before the application object is made. The xcb platform set next replaces the
    // offscreen one isolate() may have chosen, making the app an X client of the session's
    // Xwayland.
    m_session.exportToProcess();
    qputenv("QT_QPA_PLATFORM", "xcb");
}
