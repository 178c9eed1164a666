/*
 * Runs a private dbus-daemon as a child process. start() launches it on a socket in a fresh folder
 * and polls until that socket accepts a connection; only then is the address set that
 * exportToProcess() puts in the environment, so start() has to succeed first. The destructor ends
 * the daemon and reaps it.
 */
#include "tests/support/AccessibilityBus.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/XSession.h"

#include <QDeadlineTimer>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Whether something accepts connections on the socket.
bool listens(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) {
        ::close(fd);
        return false;
    }
    // The zeroed addr supplies the terminating null, as the size check above leaves at least one
    // byte over.
    path.copy(addr.sun_path, path.size());
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}
} // namespace

AccessibilityBus::AccessibilityBus() = default;

AccessibilityBus::~AccessibilityBus()
{
    if (m_daemon > 0) {
        ::kill(m_daemon, SIGTERM);
        ::waitpid(m_daemon, nullptr, 0);
    }
}

bool AccessibilityBus::start()
{
    const std::string socket = TestEnvironment::freshFolder("a11y-bus") + "/bus";
    m_daemon = launchChild(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket}, {}, {});
    if (m_daemon <= 0) return false;
    const QDeadlineTimer deadline(10000);
    while (!listens(socket)) {
        // With WNOHANG, waitpid returns the pid once the daemon has exited, so a failed launch
        // ends the wait before the 10 seconds are up.
        if (deadline.hasExpired() || ::waitpid(m_daemon, nullptr, WNOHANG) == m_daemon) return false;
        QThread::msleep(10);
    }
    m_address = QStringLiteral("unix:path=") + QString::fromStdString(socket);
    return true;
}

void AccessibilityBus::exportToProcess() const
{
    ::setenv("AT_SPI_BUS_ADDRESS", m_address.toLocal8Bit().constData(), 1);
}
