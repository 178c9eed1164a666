/*
 * Sends one search request over a Unix-domain socket and reads the reply until the peer closes it.
 * search() checks the socket file, connects, checks the peer's user, sends and then reads, in that
 * order, so the query leaves only after both ownership checks. The socket is non-blocking, and
 * waitFor() bounds each wait by a deadline. Between calls nothing is kept but the path.
 */
#include "Platform/Linux/UnixSearchApp.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
using SteadyClock = std::chrono::steady_clock;

// Closes the descriptor on whichever return search() takes.
struct Socket {
    int fd = -1;
    ~Socket()
    {
        if (fd >= 0) ::close(fd);
    }
};

int searchRemainingMs(SteadyClock::time_point deadline)
{
    // The cast drops fractions: 5.9 ms left gives 5, and anything under 1 ms gives 0, which
    // waitFor() takes as passed. The cap keeps the value within poll's int.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, 60'000));
}

// Waits until the socket is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, SteadyClock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int left = searchRemainingMs(deadline);
        if (left == 0) return false;
        const int r = ::poll(&p, 1, left);
        // An error or a hang-up also counts as ready; the caller's next call on the socket then
        // reports it.
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}
} // namespace

UnixSearchApp::UnixSearchApp(QString socketPath) : m_socketPath(std::move(socketPath)) {}

QString UnixSearchApp::socketPath() const
{
    if (!m_socketPath.isEmpty()) return m_socketPath;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative or unset XDG_DATA_HOME is ignored, as the XDG specification asks.
    if (!dataHome.startsWith(u'/')) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return RavelookLink::socketPath(dataHome);
}

RavelookLink::Outcome UnixSearchApp::search(const QString& query, qint64 limit, bool countOnly,
                                            double timeout)
{
    using namespace RavelookLink;
    const QByteArray path = QFile::encodeName(socketPath());
    struct stat st {};
    // Not stat(): a symbolic link in the socket's place must fail the check below, not be
    // followed.
    if (::lstat(path.constData(), &st) != 0) return NotRunning{};
    // Anyone else's socket could hand us paths to open.
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return NoAnswer{};
    if (path.size() > maxSocketPath) return NoAnswer{};

    Socket s;
    s.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s.fd < 0) return NoAnswer{};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    const auto deadline =
        SteadyClock::now() + std::chrono::microseconds(qint64(std::max(timeout, 0.0) * 1e6));
    if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A socket file left behind with no listener refuses the connection, so it counts as not
        // running.
        if (errno == ECONNREFUSED || errno == ENOENT) return NotRunning{};
        if (errno != EINPROGRESS && errno != EAGAIN) return NoAnswer{};
        if (!waitFor(s.fd, POLLOUT, deadline)) return NoAnswer{};
        int error = 0;
        socklen_t length = sizeof error;
        // Becoming writable only says that the attempt ended; SO_ERROR says how.
        if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return NoAnswer{};
        if (error == ECONNREFUSED || error == ENOENT) return NotRunning{};
        if (error != 0) return NoAnswer{};
    }
    ucred peer{};
    socklen_t peerLength = sizeof peer;
    if (::getsockopt(s.fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peer.uid != ::getuid())
        return NoAnswer{};

    const QByteArray message = request(query, limit, countOnly);
    qsizetype sent = 0;
    while (sent < message.size()) {
        // A peer that has closed gives EPIPE here instead of a SIGPIPE.
        const ssize_t n =
            ::send(s.fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(s.fd, POLLOUT, deadline)) return NoAnswer{};
        } else
            return NoAnswer{};
    }

    // The reply gets the full timeout anew: with 0.5 s, connecting and sending share one half
    // second and reading has another.
    const auto readDeadline =
        SteadyClock::now() + std::chrono::microseconds(qint64(std::max(timeout, 0.0) * 1e6));
    QByteArray reply;
    char buffer[65536];
    // Ends on the peer's close, an error, the deadline or a reply past the cap, which the last
    // chunk may overshoot by up to 65536 bytes. Whatever arrived by then goes to read().
    while (reply.size() <= replyCap) {
        if (!waitFor(s.fd, POLLIN, readDeadline)) break;
        const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
        if (n > 0)
            reply.append(buffer, qsizetype(n));
        else if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        else
            break;
    }
    return read(reply);
}
