/*
 * Sends requests to sway over a Unix stream socket and reads the framed replies. A single request
 * runs connectTo, exchange and close in one blocking call, with one deadline for the whole answer.
 * A subscription starts with the same exchange, then hands its open descriptor to a Subscription,
 * which turns it over to Qt's event loop. There the bytes gather in m_pending until whole messages
 * can be cut off and passed to the callback.
 */
#include "Platform/Linux/SwayIpc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr char magic[] = "i3-ipc";
// Without the terminating zero of the literal, which is not sent.
constexpr std::size_t magicSize = 6;
// The magic, then a 4-byte payload length and a 4-byte message type: 14 bytes.
constexpr std::size_t headerSize = magicSize + 8;

int connectTo(const QByteArray& path)
{
    sockaddr_un address{};
    // The `>=` leaves room for the zero that ends the path; `address` starts zeroed, so the copy
    // needs no terminator of its own.
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into a failed send; otherwise SIGPIPE could end the
        // whole app.
        const ssize_t n =
            ::send(fd, bytes.constData() + done, std::size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// Fills `into` completely or fails. The deadline is a point in time, not a wait per call, so an
// answer arriving in many small pieces can't stretch it.
bool readAll(int fd, char* into, std::size_t size, std::chrono::steady_clock::time_point deadline)
{
    std::size_t done = 0;
    while (done < size) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        pollfd p{fd, POLLIN, 0};
        // What is left is cut to whole milliseconds, so less than one counts as too late.
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) return false;
        const ssize_t n = ::recv(fd, into + done, size - done, 0);
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// Length and type go out in the machine's own byte order, as the protocol has them. A request
// without payload is 14 bytes, one with a 5-byte command 19.
QByteArray message(quint32 type, const QByteArray& payload)
{
    QByteArray out(magic, magicSize);
    const quint32 length = quint32(payload.size());
    out.append(reinterpret_cast<const char*>(&length), 4);
    out.append(reinterpret_cast<const char*>(&type), 4);
    out.append(payload);
    return out;
}

// One message read whole: its type and payload.
std::optional<std::pair<quint32, QByteArray>> readMessage(int fd,
                                                          std::chrono::steady_clock::time_point deadline)
{
    char header[headerSize];
    if (!readAll(fd, header, headerSize, deadline) || std::memcmp(header, magic, magicSize) != 0)
        return std::nullopt;
    quint32 size = 0, type = 0;
    std::memcpy(&size, header + magicSize, 4);
    std::memcpy(&type, header + magicSize + 4, 4);
    // Checked before the buffer is allocated, as the size is whatever the other end wrote.
    if (size > SwayIpc::maxReply) return std::nullopt;
    QByteArray payload(qsizetype(size), Qt::Uninitialized);
    if (!readAll(fd, payload.data(), size, deadline)) return std::nullopt;
    return std::pair{type, payload};
}

// The reply to `type`, past any event an earlier subscription left on the way.
std::optional<QByteArray> exchange(int fd, quint32 type, const QByteArray& payload)
{
    if (!writeAll(fd, message(type, payload))) return std::nullopt;
    // The time starts once the request is written, and events skipped below use it up too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SwayIpc::answerMs);
    while (auto m = readMessage(fd, deadline)) {
        if (m->first == type) return m->second;
        // Only events may come before the reply; another reply type means the exchange is out of
        // step.
        if (!(m->first & SwayIpc::eventBit)) return std::nullopt;
    }
    return std::nullopt;
}
} // namespace

SwayIpc::SwayIpc(QByteArray socket) : m_socket(std::move(socket)) {}

std::optional<QByteArray> SwayIpc::ask(quint32 type, const QByteArray& payload) const
{
    const int fd = connectTo(m_socket);
    if (fd < 0) return std::nullopt;
    auto reply = exchange(fd, type, payload);
    ::close(fd);
    return reply;
}

// Undefined also stands for a reply that doesn't parse, since the document is then neither object
// nor array.
QJsonValue SwayIpc::askJson(quint32 type) const
{
    const auto reply = ask(type, {});
    if (!reply) return QJsonValue(QJsonValue::Undefined);
    const QJsonDocument doc = QJsonDocument::fromJson(*reply);
    if (doc.isObject()) return doc.object();
    if (doc.isArray()) return doc.array();
    return QJsonValue(QJsonValue::Undefined);
}

bool SwayIpc::run(const QString& command) const
{
    const auto reply = ask(runCommand, command.toUtf8());
    if (!reply) return false;
    // One result per command, each with "success".
    const QJsonArray results = QJsonDocument::fromJson(*reply).array();
    // An unparsable reply ends up here too, as an empty array, and counts as failure.
    if (results.isEmpty()) return false;
    for (const QJsonValue& r : results)
        if (!r.toObject().value(QStringLiteral("success")).toBool()) return false;
    return true;
}

std::shared_ptr<SwayIpc::Subscription>
SwayIpc::listen(const QByteArray& events, std::function<void(quint32, const QByteArray&)> told) const
{
    const int fd = connectTo(m_socket);
    if (fd < 0) return nullptr;
    // This reads exactly the reply's bytes, so an event right behind it stays in the socket for
    // the Subscription.
    const auto reply = exchange(fd, subscribe, events);
    if (!reply || !QJsonDocument::fromJson(*reply).object().value(QStringLiteral("success")).toBool()) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The descriptor belongs to the Subscription from here on. It had to be non-blocking first:
    // read() receives until nothing is left, and would otherwise hang the event loop.
    return std::make_shared<Subscription>(fd, std::move(told));
}

SwayIpc::Subscription::Subscription(int fd, std::function<void(quint32, const QByteArray&)> told)
    : m_fd(fd), m_told(std::move(told)),
      m_readable(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read))
{
    QObject::connect(m_readable.get(), &QSocketNotifier::activated, [this] { read(); });
}

SwayIpc::Subscription::~Subscription()
{
    // The notifier goes first, so that it never watches a closed descriptor, whose number may be
    // reused.
    m_readable.reset();
    ::close(m_fd);
}

void SwayIpc::Subscription::read()
{
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            m_pending.append(chunk, n);
            // Messages are cut off only once the socket is drained, so the limit covers everything
            // waiting, not one message.
            if (m_pending.size() > qsizetype(maxReply) + qsizetype(headerSize)) break;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Each whole message, told in turn; the rest waits for more bytes. The listener may
            // drop this subscription while it is told: it then reads no further.
            std::vector<std::pair<quint32, QByteArray>> whole;
            while (m_pending.size() >= qsizetype(headerSize)) {
                // Without the magic there is no telling where the next message starts, so reading
                // ends for good.
                if (std::memcmp(m_pending.constData(), magic, magicSize) != 0) {
                    m_readable->setEnabled(false);
                    return;
                }
                quint32 size = 0, type = 0;
                std::memcpy(&size, m_pending.constData() + magicSize, 4);
                std::memcpy(&type, m_pending.constData() + magicSize + 4, 4);
                // A header announcing 100 bytes with 60 of them here makes 74 < 114: the message
                // stays until the rest arrives.
                if (m_pending.size() < qsizetype(headerSize + size)) break;
                whole.emplace_back(type, m_pending.mid(qsizetype(headerSize), qsizetype(size)));
                m_pending.remove(0, qsizetype(headerSize + size));
            }
            // A copy, because the callback may destroy this object and m_told with it; from here
            // on only locals are used.
            const auto told = m_told;
            for (const auto& [type, payload] : whole)
                told(type, payload);
            return;
        }
        break;
    }
    // sway went, or sent what isn't its protocol: nothing more is read.
    m_readable->setEnabled(false);
}
