#include "tests/support/WaylandSession.h"

#include "tests/support/XSession.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

pid_t launch(const std::vector<std::string>& argv, const QByteArray& runtime)
{
    return launchChild(argv, {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "DISPLAY"},
                       {"XDG_RUNTIME_DIR=" + runtime.toStdString()});
}

bool exited(pid_t pid)
{
    return pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) == pid;
}

bool xServerAnswers(const QByteArray& display)
{
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    const bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return ok;
}
} // namespace

WaylandSession::WaylandSession(bool xwayland) : m_xwayland(xwayland) {}

WaylandSession::~WaylandSession()
{
    stop();
}

void WaylandSession::stop()
{
    if (m_weston > 0) {
        ::kill(m_weston, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < deadline && !exited(m_weston))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::waitpid(m_weston, nullptr, WNOHANG) == 0) {
            ::kill(m_weston, SIGKILL);
            ::waitpid(m_weston, nullptr, 0);
        }
        m_weston = -1;
    }
    if (!m_runtime.isEmpty()) {
        // With what the session's clients left there (an app's instance folder).
        QDir(QString::fromLocal8Bit(m_runtime)).removeRecursively();
        m_runtime.clear();
    }
    m_display.clear();
}

bool WaylandSession::socketAnswers() const
{
    const QByteArray path = m_runtime + '/' + m_socket;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

bool WaylandSession::start()
{
    stop();
    m_error.clear();
    char folder[] = "/tmp/kw-wayland-XXXXXX";
    if (!::mkdtemp(folder)) {
        m_error = QStringLiteral("no runtime folder for weston");
        return false;
    }
    m_runtime = folder;
    m_socket = "wayland-kw";
    m_log = m_runtime + "/weston.log";
    if (m_xwayland) {
        // Xwayland listens where every X server does; weston leaves making the folder to others.
        if (::mkdir("/tmp/.X11-unix", 01777) == 0) ::chmod("/tmp/.X11-unix", 01777);
    }
    std::vector<std::string> argv{"weston", "--backend=headless-backend.so",
                                  "--socket=" + m_socket.toStdString(), "--idle-time=0",
                                  "--log=" + m_log.toStdString()};
    if (m_xwayland) argv.emplace_back("--xwayland");
    m_weston = launch(argv, m_runtime);

    const auto deadline = Clock::now() + std::chrono::milliseconds(startMs);
    auto ready = [&] {
        if (!socketAnswers()) return false;
        if (!m_xwayland) return true;
        if (m_display.isEmpty()) {
            QFile log(QString::fromLocal8Bit(m_log));
            if (!log.open(QIODevice::ReadOnly)) return false;
            const auto found = QRegularExpression(QStringLiteral("xserver listening on display (:\\d+)"))
                                   .match(QString::fromLocal8Bit(log.readAll()));
            if (!found.hasMatch()) return false;
            m_display = found.captured(1).toLatin1();
        }
        // The first client makes weston start Xwayland.
        return xServerAnswers(m_display);
    };
    while (!ready()) {
        if (exited(m_weston)) {
            m_weston = -1;
            m_error = QStringLiteral("weston exited while starting (are weston and xwayland installed?)");
            stop();
            return false;
        }
        if (Clock::now() > deadline) {
            m_error = QStringLiteral("weston%1 was not ready within %2 s")
                          .arg(m_xwayland ? QStringLiteral(" with Xwayland") : QString())
                          .arg(startMs / 1000);
            stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::pair<QByteArray, QByteArray>> WaylandSession::variables() const
{
    std::vector<std::pair<QByteArray, QByteArray>> out{
        {"XDG_SESSION_TYPE", "wayland"}, {"XDG_RUNTIME_DIR", m_runtime}, {"WAYLAND_DISPLAY", m_socket}};
    if (!m_display.isEmpty()) out.emplace_back("DISPLAY", m_display);
    return out;
}
