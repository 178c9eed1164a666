/*
 * Starts and stops the processes a test display needs: Xvfb as the server and openbox as an
 * optional window manager. Both are forked, with their output sent to /dev/null, and their process
 * ids are kept so that they can be ended and reaped. The server has to be started first, since the
 * display number it reports is what the window manager connects to.
 */
#include "tests/Platform/Registry/XServer.h"

#include "Platform/Linux/X11SessionProbe.h"

#include <QElapsedTimer>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The guard matters: kill with 0 or -1 would signal a whole group of processes instead of one
// child. Setting pid to -1 afterwards makes a second call do nothing.
void stopChild(pid_t& pid)
{
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}
} // namespace

XServer::~XServer()
{
    // The window manager goes first, while its display is still served.
    stopWindowManager();
    stopChild(m_server);
}

bool XServer::start(const QByteArray& screen)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        m_error = "no pipe";
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Xvfb inherits the pipe's write end through exec and is told its number as text; it
        // writes the display number it chose there.
        const QByteArray fd = QByteArray::number(fds[1]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-nolisten", "tcp", "-screen", "0",
                 screen.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        m_error = "fork failed";
        return false;
    }
    m_server = pid;
    QByteArray number;
    pollfd p{fds[0], POLLIN, 0};
    char buffer[32];
    while (::poll(&p, 1, 10000) > 0) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // Zero means that the write end is closed, as when Xvfb isn't installed and the child
        // exits. This works only because the parent closed its own copy above.
        if (n <= 0) break;
        number.append(buffer, n);
        if (number.contains('\n')) break;
    }
    ::close(fds[0]);
    number = number.trimmed();
    if (number.isEmpty()) {
        m_error = "Xvfb didn't start (is it installed?)";
        stopChild(m_server);
        return false;
    }
    // A reply of "99" and a newline becomes the display ":99".
    m_display = ":" + number;
    return true;
}

bool XServer::startWindowManager()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", m_display.constData(), 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0) return false;
    m_wm = pid;
    // openbox sets its check window once it manages the screen; nothing signals that to us.
    X11SessionProbe probe(m_display);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        if (probe.windowManagerPresent()) return true;
        // An openbox that has already ended is reaped here. Its id is then cleared, so that
        // stopChild can't signal a process that got the same number later.
        if (::waitpid(m_wm, nullptr, WNOHANG) == m_wm) {
            m_wm = -1;
            return false;
        }
        QThread::msleep(10);
    }
    // After ten seconds without a check window, m_wm stays set, so stopWindowManager or the
    // destructor still ends the process.
    return false;
}

void XServer::stopWindowManager()
{
    stopChild(m_wm);
}
