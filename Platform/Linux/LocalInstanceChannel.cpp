/*
 * Lets one process per folder act as the primary and has later starts pass it their request. claim
 * checks the message and the folder, then tries the lock: the holder binds and listens, while
 * another start goes through handOff, which connects, sends one line and waits for a short answer.
 * startReceiving needs the listening socket that claim opens; it accepts connections on the Qt
 * event loop, and serve collects each one's line, fetches the file if the line names one, answers
 * and calls the receiver. Messages above the line limit travel as files in the same folder.
 */
#include "Platform/Linux/LocalInstanceChannel.h"

#include "KettlewingKit/Finder/HandOverFile.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {
using SteadyClock = std::chrono::steady_clock;

// Never below 0, because poll takes a negative timeout as no limit at all. Parts of a millisecond
// are dropped, so 0.9 ms left already counts as 0.
int remainingMs(SteadyClock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? int(left) : 0;
}

bool fillAddress(sockaddr_un& addr, const QByteArray& path)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // A path that fills sun_path exactly is turned down too, so a zero byte from the memset
    // remains at its end. With 108 bytes of room the longest path is 107.
    if (path.size() >= int(sizeof addr.sun_path)) return false;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    return true;
}

bool writeAll(int fd, const QByteArray& data, SteadyClock::time_point deadline)
{
    qsizetype done = 0;
    while (done < data.size()) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, remainingMs(deadline)) <= 0) return false;
        // send may take only part of the data, so done marks where the next round goes on.
        // MSG_NOSIGNAL makes a closed peer an error return; a SIGPIPE would end the process by
        // default.
        const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// One open connection of a later start, read without blocking the main thread.
struct ChannelConnection : QObject {
    // Owned by this object and closed in its destructor, so no other code may close it.
    int fd;
    QByteArray buffer;
    QSocketNotifier notifier;
    QTimer deadline;
    // The instance folder, where serve looks for a file that the line refers to.
    std::string folder;
    ChannelConnection(int f, QObject* parent, std::string in)
        : QObject(parent), fd(f), notifier(f, QSocketNotifier::Read), folder(std::move(in))
    {
        deadline.setSingleShot(true);
    }
    ~ChannelConnection() override { ::close(fd); }
};
} // namespace

// Lives from startReceiving until the channel's destructor and is the parent of the accepted
// connections, so resetting it also deletes those still open.
struct LocalInstanceChannel::Receiver : QObject {
    std::function<void(const QByteArray&)> receiver;
    std::function<void(const QByteArray&)> refused;
    std::unique_ptr<QSocketNotifier> accepting;
};

namespace {
// Whether the start at the other end has stopped waiting for the answer.
bool senderGone(int fd)
{
    // A look without waiting. handOff keeps both directions open until it has its answer, so
    // POLLRDHUP here means that the start has given up or ended.
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR));
}

// Reads what a later start has sent so far and acts once its line is whole. Also when its time
// is up, as a busy main thread may come to the deadline before the bytes that wait.
void serve(ChannelConnection* c, const std::function<void(const QByteArray&)>& receiver,
           const std::function<void(const QByteArray&)>& refused, bool timeUp)
{
    bool ended = false;
    for (;;) {
        char buf[4096];
        const ssize_t n = ::read(c->fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // All bytes sent so far are read; the rest comes with a later activation of the notifier.
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
            ended = true;
            break;
        }
        c->buffer.append(buf, n);
        // Checked after each chunk, so a sender that never ends its line can push the buffer at
        // most one chunk, 4096 bytes, past maxMessage.
        if (c->buffer.contains('\n') || c->buffer.size() > InstanceChannel::maxMessage) break;
    }
    // Stops the notifier and the timer, so serve isn't called again for this connection.
    // deleteLater leaves c alive until control is back in the event loop, which the code below
    // needs, as it still uses the descriptor and the folder.
    const auto close = [c] {
        c->notifier.setEnabled(false);
        c->deadline.stop();
        c->deleteLater();
    };
    const int end = int(c->buffer.indexOf('\n'));
    // Without a newline the request isn't whole. The connection then stays open for more bytes,
    // unless it has grown too long, has ended or is out of time.
    if (end < 0) {
        if (c->buffer.size() > InstanceChannel::maxMessage) {
            close();
            if (refused) refused("a request longer than 64 KiB");
        } else if (ended || timeUp) {
            close();
            // A connection that sent nothing asked for nothing, and one whose start went away
            // is said by that start; only one still there with half a request is refused.
            if (!ended && !c->buffer.isEmpty() && refused) refused("a start that sent no request in time");
        }
        return;
    }
    close();
    // One connection carries one request: anything after the first newline is dropped.
    QByteArray message = c->buffer.left(end);
    const bool reference = HandOverFile::isReference(message.toStdString());
    // Its start counts it as undelivered and says so or tries again: acting on it as well would
    // do it twice, or refuse a file that start has taken back.
    if (senderGone(c->fd)) {
        // A start that gives up discards its file itself, but one that was killed can't.
        if (reference) HandOverFile::discard(c->folder, message.toStdString());
        return;
    }
    if (reference) {
        const HandOverFile::Taken taken = HandOverFile::take(c->folder, message.toStdString());
        if (!taken.ok()) {
            [[maybe_unused]] const ssize_t w = ::send(c->fd, "no\n", 3, MSG_NOSIGNAL);
            if (refused)
                refused("a request whose file couldn't be read (" + QByteArray::fromStdString(taken.error) +
                        ")");
            return;
        }
        message = QByteArray::fromStdString(taken.message);
    }
    // Sent once the whole message is in memory, and before the receiver runs, so that a slow
    // receiver doesn't use up the time the other start waits. The request is acted on even if this
    // send fails.
    [[maybe_unused]] const ssize_t w = ::send(c->fd, "ok\n", 3, MSG_NOSIGNAL);
    if (receiver) receiver(message);
}
} // namespace

LocalInstanceChannel::LocalInstanceChannel(QByteArray folder)
    : m_folder(folder.isEmpty() ? standardFolder() : std::move(folder))
{
}

LocalInstanceChannel::~LocalInstanceChannel()
{
    // The receiver goes first because its notifier watches m_listenFd; a descriptor must not be
    // closed while a notifier still watches it.
    m_receiver.reset();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(socketPath().constData());
    }
    // The lock goes last. Released before the unlink above, it would let a new start become
    // primary and bind its socket, and that unlink would then remove the new socket file.
    if (m_lockFd >= 0) ::close(m_lockFd);
}

QByteArray LocalInstanceChannel::standardFolder()
{
    return QByteArray::fromStdString(HandOverFile::standardFolder());
}

QByteArray LocalInstanceChannel::socketPath() const
{
    return m_folder + "/instance.sock";
}

bool LocalInstanceChannel::prepareFolder()
{
    // A folder that exists already is no failure here; the checks below decide whether it can be
    // used.
    if (::mkdir(m_folder.constData(), 0700) != 0 && errno != EEXIST) {
        m_failure = "cannot create the instance folder: " + QByteArray(std::strerror(errno));
        return false;
    }
    // Said with the path and the way out: the folder is in the way of every later start too.
    struct stat st {};
    // lstat doesn't follow links, so a symbolic link in the folder's place fails S_ISDIR even if
    // it points to a folder.
    if (::lstat(m_folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        m_failure = "the instance folder " + m_folder +
                    " is not a folder. Remove it, or set XDG_RUNTIME_DIR to a private folder of your "
                    "own, and start Kettlewing again.";
        return false;
    }
    // Another user's folder, or one others may enter, could hand us forged requests.
    if (st.st_uid != ::getuid()) {
        m_failure = "the instance folder " + m_folder + " belongs to another user (uid " +
                    QByteArray::number(st.st_uid) +
                    "), who could pass requests to Kettlewing. Ask an administrator to remove it, or set "
                    "XDG_RUNTIME_DIR to a private folder of your own, and start Kettlewing again.";
        return false;
    }
    // A single permission bit for group or others is enough to refuse: 0750 & 077 leaves 050,
    // while 0700 leaves 0.
    if ((st.st_mode & 077) != 0) {
        m_failure = "the instance folder " + m_folder +
                    " can be opened by other users, who could pass requests to Kettlewing. Make it "
                    "private (chmod 700 " +
                    m_folder + ") or remove it, and start Kettlewing again.";
        return false;
    }
    return true;
}

InstanceChannel::Role LocalInstanceChannel::claim(const QByteArray& message)
{
    // A newline ends the request on the socket, so one inside the message would cut it short
    // there.
    if (message.contains('\n')) {
        m_failure = "the request is not one line";
        return Role::failed;
    }
    if (std::uintmax_t(message.size()) > HandOverFile::maxBytes) {
        m_failure = "the request is larger than 256 MiB";
        return Role::failed;
    }
    if (!prepareFolder()) return Role::failed;
    const QByteArray lockPath = m_folder + "/instance.lock";
    // O_CLOEXEC matters for the lock: flock belongs to the open file description, so a program
    // started from here that inherited it could keep the lock held after this process has ended.
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        m_failure = "cannot open the instance lock: " + QByteArray(std::strerror(errno));
        return Role::failed;
    }
    // Doesn't wait: if the lock can't be had, this start becomes a sender. The kernel drops the
    // lock when its holder dies, so a lock file left by a crash doesn't block the next start.
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
        return handOff(message);
    }
    // We hold the lock, so any socket file left is from an instance that died.
    const QByteArray path = socketPath();
    ::unlink(path.constData());
    sockaddr_un addr;
    if (!fillAddress(addr, path)) {
        m_failure = "the instance socket path is too long";
        return Role::failed;
    }
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 16) != 0) {
        m_failure = "cannot listen for other starts: " + QByteArray(std::strerror(errno));
        return Role::failed;
    }
    ::chmod(path.constData(), 0600);
    // With the lock ours no other instance reads them, and a start handing one over now wrote
    // it seconds ago.
    HandOverFile::removeStale(m_folder.toStdString(), message.toStdString());
    // Both descriptors stay open from here on. Starts that connect before startReceiving is called
    // wait in the listen queue.
    return Role::primary;
}

// Without a value the file couldn't be taken, and failure() then gives the reason.
std::optional<QByteArray> LocalInstanceChannel::take(const QByteArray& reference)
{
    const HandOverFile::Taken taken = HandOverFile::take(m_folder.toStdString(), reference.toStdString());
    if (!taken.ok()) {
        m_failure =
            "the request was left in a file that couldn't be read: " + QByteArray::fromStdString(taken.error);
        return std::nullopt;
    }
    return QByteArray::fromStdString(taken.message);
}

void LocalInstanceChannel::discard(const QByteArray& reference)
{
    HandOverFile::discard(m_folder.toStdString(), reference.toStdString());
}

InstanceChannel::Role LocalInstanceChannel::handOff(const QByteArray& message)
{
    // One deadline covers connecting, sending and waiting for the answer, so retries don't prolong
    // the whole.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(m_timeoutMs);
    sockaddr_un addr;
    if (!fillAddress(addr, socketPath())) {
        m_failure = "the instance socket path is too long";
        return Role::failed;
    }
    // Too long for a line: the primary reads it from a file in our folder, and a message that
    // didn't arrive takes its file with it.
    QByteArray line = message;
    // Stays empty for a message that fits on the line; undelivered takes a filled one as the sign
    // that there is a file to discard.
    QByteArray left;
    if (line.size() > maxMessage) {
        const HandOverFile::Outcome out = HandOverFile::leave(m_folder.toStdString(), message.toStdString());
        if (!out.ok()) {
            m_failure = "the request couldn't be handed over: " + QByteArray::fromStdString(out.error);
            return Role::failed;
        }
        line = left = QByteArray::fromStdString(out.line);
    }
    const auto undelivered = [&](const QByteArray& why) {
        if (!left.isEmpty()) HandOverFile::discard(m_folder.toStdString(), left.toStdString());
        m_failure = why;
        return Role::failed;
    };
    // The primary may hold the lock and not listen yet: try again until the deadline.
    for (;;) {
        // A new socket for each try, as the state of a socket after a failed connect is
        // unspecified.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return undelivered("cannot open a socket");
        // Only a failed connect leads to another try. Once connected, a missing answer ends the
        // attempt, because the primary may have the request already and a second sending could run
        // it twice.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            bool ok = writeAll(fd, line + '\n', deadline);
            QByteArray answer;
            // The answers are three bytes long but may arrive in pieces. Sixteen bytes without a
            // newline are no answer, so reading stops there.
            while (ok && !answer.contains('\n') && answer.size() < 16) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, remainingMs(deadline)) <= 0) break;
                char buf[16];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                answer.append(buf, n);
            }
            ::close(fd);
            if (answer.startsWith("ok\n")) return Role::handedOff;
            // The primary is running and got the line but couldn't take the file, which makes this
            // refused and not failed.
            if (answer.startsWith("no\n")) {
                m_failure = "the running Kettlewing refused the request";
                return Role::refused;
            }
            return undelivered("the running Kettlewing did not answer");
        }
        ::close(fd);
        // With the default of 5000 ms and pauses of 20 ms, this comes to about 250 tries at most.
        if (remainingMs(deadline) == 0) return undelivered("the running Kettlewing does not listen");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void LocalInstanceChannel::startReceiving(std::function<void(const QByteArray&)> receiver,
                                          std::function<void(const QByteArray&)> refused)
{
    // Does nothing without a listening socket, and a second call keeps the callbacks of the first.
    if (m_listenFd < 0 || m_receiver) return;
    m_receiver = std::make_unique<Receiver>();
    m_receiver->receiver = std::move(receiver);
    m_receiver->refused = std::move(refused);
    m_receiver->accepting = std::make_unique<QSocketNotifier>(m_listenFd, QSocketNotifier::Read);
    Receiver* r = m_receiver.get();
    const int listenFd = m_listenFd;
    // Copied here, so a later setAnswerTimeout doesn't change how long accepted connections may
    // take.
    const int timeoutMs = m_timeoutMs;
    const std::string folder = m_folder.toStdString();
    QObject::connect(r->accepting.get(), &QSocketNotifier::activated, r, [r, listenFd, timeoutMs, folder] {
        // One activation can stand for several waiting starts. The listening socket doesn't block,
        // so accept4 fails once the queue is empty and ends the loop.
        for (;;) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            ucred peer{};
            socklen_t len = sizeof peer;
            // The uid is the one the peer had when it connected. If it can't be read, the
            // connection is closed as well.
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
                ::close(fd);
                if (r->refused) r->refused("a start by another user");
                continue;
            }
            auto* c = new ChannelConnection(fd, r, folder);
            // The timer and the notifier both lead to serve, and whichever call settles the
            // request stops the other. The timer runs from the accept and isn't restarted by new
            // bytes, so sending slowly gains no time.
            QObject::connect(&c->deadline, &QTimer::timeout, c,
                             [c, r] { serve(c, r->receiver, r->refused, true); });
            c->deadline.start(timeoutMs);
            QObject::connect(&c->notifier, &QSocketNotifier::activated, c,
                             [c, r] { serve(c, r->receiver, r->refused, false); });
        }
    });
}
