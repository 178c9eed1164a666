#include "KettlewingNet/StageServer.h"

#include "KettlewingKit/Guests/PageRequest.h"
#include "KettlewingNet/GuestPage.h"
#include "KettlewingNet/LiveConnection.h"
#include "KettlewingNet/RemotePage.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>
#include <deque>
#include <functional>
#include <sys/socket.h>

namespace {
// Runs `seen` whenever the watched notifier reports its socket ready, before the notifier's own
// handling.
class EndWatch : public QObject {
public:
    EndWatch(QObject* parent, std::function<void()> seen) : QObject(parent), m_seen(std::move(seen)) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::SockAct) m_seen();
        return false;
    }

private:
    std::function<void()> m_seen;
};

// Follows the frames a client sends, from the bytes the WebSocket is about to read, and tells
// when one is not masked: a client masks every frame, and a server must close a connection that
// does not. Qt's WebSocket reads them without looking. It sees each byte once: `seen` is how many
// of the socket's unread bytes it has looked at already.
class FrameWatch : public QObject {
public:
    using QObject::QObject;
    qint64 seen = 0;
    bool failed = false;

    // False at the first frame without a mask.
    bool feed(const char* p, qint64 n)
    {
        for (qint64 i = 0; i < n && !failed;) {
            const uchar b = uchar(p[i]);
            switch (m_step) {
            case Step::first:
                m_step = Step::second;
                ++i;
                break;
            case Step::second:
                if (!(b & 0x80)) {
                    failed = true;
                    break;
                }
                m_length = b & 0x7f;
                m_extra = m_length == 126 ? 2 : m_length == 127 ? 8 : 0;
                if (m_extra) m_length = 0;
                m_step = m_extra ? Step::length : Step::key;
                m_key = 4;
                ++i;
                break;
            case Step::length:
                m_length = (m_length << 8) | b;
                if (--m_extra == 0) m_step = Step::key;
                ++i;
                break;
            case Step::key:
                if (--m_key == 0) m_step = m_length ? Step::payload : Step::first;
                ++i;
                break;
            case Step::payload: {
                const quint64 take = std::min<quint64>(m_length, quint64(n - i));
                m_length -= take;
                i += qint64(take);
                if (m_length == 0) m_step = Step::first;
                break;
            }
            }
        }
        return !failed;
    }

private:
    enum class Step { first, second, length, key, payload };
    Step m_step = Step::first;
    quint64 m_length = 0;
    int m_extra = 0;
    int m_key = 0;
};

const char* const upgradedProperty = "kwUpgraded";
const char* const frameWatchName = "kwFrameWatch";
// Admitted, and not yet doing what it came for: no whole page request, no upgrade, or upgraded
// but claimed by no guest or phone.
const char* const waitingProperty = "kwWaiting";

QString sourceKey(const QHostAddress& a)
{
    // An IPv4 peer on a dual-stack socket reads as ::ffff:a.b.c.d; count it as a.b.c.d.
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : a.toString();
}

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}
} // namespace

struct StageServer::Refusals {
    std::deque<qint64> times;
    qint64 blockedUntil = -1;
};

StageServer::StageServer(Config config, QObject* parent) : QObject(parent), m_config(std::move(config)) {}

StageServer::~StageServer()
{
    m_guests = nullptr;
    m_remote = nullptr;
    for (GuestConnection* c : std::as_const(m_connections)) {
        static_cast<LiveConnection*>(c)->m_ended = true;
        delete c;
    }
    m_connections.clear();
}

void StageServer::setOwners(GuestOwner* guests, RemoteOwner* remote)
{
    m_guests = guests;
    m_remote = remote;
}

bool StageServer::isRunning() const
{
    return m_pages != nullptr;
}

std::optional<QString> StageServer::start()
{
    if (m_pages) return std::nullopt;
    m_address = m_config.address ? m_config.address() : std::nullopt;
    if (!m_address) return std::nullopt;
    const QHostAddress host(*m_address);
    if (host.isNull()) {
        m_address.reset();
        return std::nullopt;
    }
    auto pages = std::make_unique<QTcpServer>();
    if (!pages->listen(host, m_config.pagePort)) {
        m_address.reset();
        return pages->errorString();
    }
    auto live = std::make_unique<QTcpServer>();
    if (!live->listen(host, m_config.livePort)) {
        m_address.reset();
        return live->errorString();
    }
    m_pages = pages.release();
    m_pages->setParent(this);
    m_live = live.release();
    m_live->setParent(this);
    m_pagePort = m_pages->serverPort();
    m_livePort = m_live->serverPort();
    connect(m_pages, &QTcpServer::newConnection, this, &StageServer::acceptPage);
    connect(m_live, &QTcpServer::newConnection, this, &StageServer::acceptLive);

    // Never listens itself: it only upgrades the sockets our own listener accepted and counted.
    m_upgrader = new QWebSocketServer(QStringLiteral("Stage"), QWebSocketServer::NonSecureMode, this);
    m_upgrader->setHandshakeTimeout(m_config.limits.handshakeMs);
    const QString origin = QStringLiteral("http://%1:%2").arg(*m_address).arg(m_pagePort);
    connect(
        m_upgrader, &QWebSocketServer::originAuthenticationRequired, this,
        [origin](QWebSocketCorsAuthenticator* a) { a->setAllowed(a->origin() == origin); },
        Qt::DirectConnection);
    connect(m_upgrader, &QWebSocketServer::newConnection, this, &StageServer::liveReady);
    return std::nullopt;
}

void StageServer::stop()
{
    delete m_pages;
    m_pages = nullptr;
    delete m_live;
    m_live = nullptr;
    if (m_upgrader) {
        // Sockets still in their handshake go with it.
        m_upgrader->deleteLater();
        m_upgrader = nullptr;
    }
    const QList<GuestConnection*> all = m_connections;
    for (GuestConnection* c : all)
        c->close();
}

std::optional<QString> StageServer::url(const QString& path, const QString& token) const
{
    if (!m_pages || !m_address) return std::nullopt;
    return QStringLiteral("http://%1:%2%3?k=%4&p=%5")
        .arg(*m_address)
        .arg(m_pagePort)
        .arg(path, token)
        .arg(m_livePort);
}

QByteArray StageServer::contentPolicy() const
{
    QByteArray connect;
    if (m_address) connect = " ws://" + m_address->toLatin1() + ':' + QByteArray::number(m_livePort);
    return "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; "
           "style-src 'unsafe-inline'; img-src data:; connect-src" +
           (connect.isEmpty() ? QByteArray(" 'none'") : connect) +
           "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n";
}

bool StageServer::blocked(const QHostAddress& source)
{
    const auto it = m_refusals.constFind(sourceKey(source));
    return it != m_refusals.cend() && (*it)->blockedUntil > monotonicMs();
}

void StageServer::refused(const QHostAddress& source)
{
    const Limits& l = m_config.limits;
    auto& r = m_refusals[sourceKey(source)];
    if (!r) r = std::make_shared<Refusals>();
    const qint64 now = monotonicMs();
    r->times.push_back(now);
    while (!r->times.empty() && r->times.front() < now - l.refusalWindowMs)
        r->times.pop_front();
    if (qsizetype(r->times.size()) >= l.refusalsToBlock) {
        r->blockedUntil = now + l.blockMs;
        r->times.clear();
    }
    // Forget sources that have been quiet and unblocked, so the table stays small.
    if (m_refusals.size() > 1024) {
        for (auto i = m_refusals.begin(); i != m_refusals.end();) {
            if ((*i)->blockedUntil <= now &&
                ((*i)->times.empty() || (*i)->times.back() < now - l.refusalWindowMs))
                i = m_refusals.erase(i);
            else
                ++i;
        }
    }
}

bool StageServer::admit(QTcpSocket* socket)
{
    const Limits& l = m_config.limits;
    const QHostAddress source = socket->peerAddress();
    const QString key = sourceKey(source);
    if (blocked(source) || m_perSource.value(key) >= l.connectionsPerSource ||
        (m_open >= l.connections && !cutOldestWaiting())) {
        refused(source);
        socket->abort();
        socket->deleteLater();
        return false;
    }
    ++m_open;
    ++m_perSource[key];
    socket->setProperty(waitingProperty, true);
    while (!m_waiting.empty() && !stillWaiting(m_waiting.front().socket))
        m_waiting.pop_front();
    m_waiting.push_back(Waiting{socket, monotonicMs()});
    // The place is given back when the socket goes. Not through the socket's own destroyed
    // signal: the WebSocket upgrade disconnects every connection of the socket it takes over, and
    // the place was then never given back (a phone reloading its page was refused after eight
    // joins). A child's signals are its own.
    connect(new QObject(socket), &QObject::destroyed, this, [this, key] {
        --m_open;
        if (--m_perSource[key] <= 0) m_perSource.remove(key);
    });
    return true;
}

bool StageServer::stillWaiting(QTcpSocket* socket)
{
    if (!socket || !socket->property(waitingProperty).toBool()) return false;
    if (!socket->property(upgradedProperty).toBool()) return true;
    for (GuestConnection* c : std::as_const(m_connections)) {
        if (static_cast<LiveConnection*>(c)->m_carrier != socket) continue;
        if (!c->isClaimed() && !c->isEnded()) return true;
        break;
    }
    socket->setProperty(waitingProperty, false);
    return false;
}

bool StageServer::cutOldestWaiting()
{
    // Oldest first: when the first still waiting is younger than the limit, so are the rest.
    const qint64 now = monotonicMs();
    while (!m_waiting.empty()) {
        const Waiting w = m_waiting.front();
        if (!stillWaiting(w.socket)) {
            m_waiting.pop_front();
            continue;
        }
        if (now - w.since < m_config.limits.promptMs) return false;
        m_waiting.pop_front();
        // Its place is given back when it is deleted; the newcomer has it from now. An upgraded
        // one goes with its connection, which its end reports.
        refused(w.socket->peerAddress());
        w.socket->setProperty(waitingProperty, false);
        const bool upgraded = w.socket->property(upgradedProperty).toBool();
        w.socket->abort();
        if (!upgraded) w.socket->deleteLater();
        return true;
    }
    return false;
}

void StageServer::acceptPage()
{
    while (m_pages && m_pages->hasPendingConnections()) {
        QTcpSocket* socket = m_pages->nextPendingConnection();
        socket->setParent(nullptr);
        if (admit(socket)) serve(socket);
    }
}

void StageServer::serve(QTcpSocket* socket)
{
    socket->setReadBufferSize(PageRequest::maxBytes);
    // One deadline for the whole exchange: a silent peer, or one that never takes the answer.
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    deadline->start(m_config.limits.requestMs);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto answered = std::make_shared<bool>(false);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, answered] {
        if (*answered) {
            // The request is read once; whatever follows is thrown away.
            socket->readAll();
            return;
        }
        *answered = true;
        socket->setProperty(waitingProperty, false);
        socket->write(pageAnswer(socket->read(PageRequest::maxBytes)));
        if (socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
        else
            connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
                if (socket->bytesToWrite() == 0) socket->disconnectFromHost();
            });
    });
    // A peer that ends its side without a byte sent the empty request, which asks for "/". Qt
    // closes a socket as soon as it reads that end, before anything can be written, so the
    // answer goes out directly when the end is reported and before Qt reads it.
    for (QSocketNotifier* n : socket->findChildren<QSocketNotifier*>()) {
        if (n->type() != QSocketNotifier::Read) continue;
        const qintptr fd = socket->socketDescriptor();
        n->installEventFilter(new EndWatch(n, [self = QPointer<StageServer>(this), socket, answered, fd] {
            char c;
            if (!self || *answered || ::recv(int(fd), &c, 1, MSG_PEEK | MSG_DONTWAIT) != 0) return;
            *answered = true;
            socket->setProperty(waitingProperty, false);
            const QByteArray bytes = self->pageAnswer({});
            for (qsizetype sent = 0; sent < bytes.size();) {
                const ssize_t k = ::send(int(fd), bytes.constData() + sent, size_t(bytes.size() - sent),
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (k <= 0) break;
                sent += k;
            }
        }));
    }
}

QByteArray StageServer::pageAnswer(const QByteArray& request) const
{
    const QString path = PageRequest::path(request);
    if (path == QLatin1String("/") && m_guests && m_guests->isOpen())
        return PageRequest::answer("200 OK", GuestPage::html(), contentPolicy());
    if (path == QLatin1String("/remote") && m_remote && m_remote->isOpen())
        return PageRequest::answer("200 OK", RemotePage::html(), contentPolicy());
    return PageRequest::answer("404 Not Found", PageRequest::endedPage(), contentPolicy());
}

void StageServer::acceptLive()
{
    while (m_live && m_live->hasPendingConnections()) {
        QTcpSocket* socket = m_live->nextPendingConnection();
        socket->setParent(nullptr);
        if (!admit(socket)) continue;
        // The upgrade's own deadline is not always kept; this one is.
        QTimer::singleShot(m_config.limits.handshakeMs + 100, socket, [socket] {
            if (!socket->property(upgradedProperty).toBool()) {
                socket->abort();
                socket->deleteLater();
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, [socket] {
            if (!socket->property(upgradedProperty).toBool()) socket->deleteLater();
        });
        socket->setReadBufferSize(16 * 1024);
        // Small messages both ways, each wanted at once: no waiting to gather them (Nagle), which
        // held answers back by milliseconds.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const std::pair<QString, quint16> key{socket->peerAddress().toString(), socket->peerPort()};
        m_upgrading.insert(key, socket);
        // Connected through a child before the upgrade, as in admit: it outlives the upgrade and
        // runs before the WebSocket reads. From the upgrade on it looks at each new byte.
        auto* watch = new FrameWatch(socket);
        watch->setObjectName(QLatin1String(frameWatchName));
        connect(
            socket, &QTcpSocket::readyRead, watch,
            [self = QPointer<StageServer>(this), socket, watch] {
                if (!socket->property(upgradedProperty).toBool()) return;
                const qint64 available = socket->bytesAvailable();
                if (watch->failed) {
                    // Nothing more of it is read.
                    socket->read(available);
                    return;
                }
                const QByteArray bytes = socket->peek(available);
                const qint64 from = std::min(watch->seen, available);
                watch->seen = available;
                if (watch->feed(bytes.constData() + from, available - from) || !self) return;
                socket->read(available);
                const QList<GuestConnection*> all = self->m_connections;
                for (GuestConnection* c : all) {
                    auto* live = static_cast<LiveConnection*>(c);
                    if (live->m_carrier == socket) {
                        self->refused(live->m_peer);
                        live->refuseFrames();
                    }
                }
            },
            Qt::DirectConnection);
        // Through a child, as in admit: the upgrade cuts the socket's own connections.
        connect(new QObject(socket), &QObject::destroyed, this, [this, key, socket] {
            if (m_upgrading.value(key) == socket) m_upgrading.remove(key);
        });
        m_upgrader->handleConnection(socket);
    }
}

void StageServer::liveReady()
{
    while (m_upgrader && m_upgrader->hasPendingConnections()) {
        QWebSocket* socket = m_upgrader->nextPendingConnection();
        // Frames past the handshake may be large; each message is still capped below.
        for (QTcpSocket* tcp : socket->findChildren<QTcpSocket*>()) {
            tcp->setProperty(upgradedProperty, true);
            tcp->setReadBufferSize(0);
        }
        // Our listener's socket now carries the WebSocket: no read cap, no upgrade deadline.
        QTcpSocket* tcp = m_upgrading.take({socket->peerAddress().toString(), socket->peerPort()});
        if (tcp) {
            tcp->setProperty(upgradedProperty, true);
            tcp->setReadBufferSize(0);
            // After the WebSocket has read: what it left unread has been looked at.
            if (auto* watch = static_cast<FrameWatch*>(
                    tcp->findChild<QObject*>(QLatin1String(frameWatchName), Qt::FindDirectChildrenOnly))) {
                watch->seen = tcp->bytesAvailable();
                connect(
                    tcp, &QTcpSocket::readyRead, watch, [tcp, watch] { watch->seen = tcp->bytesAvailable(); },
                    Qt::DirectConnection);
            }
        }
        auto* c = new LiveConnection(this, socket, tcp);
        m_connections.append(c);
    }
}

void StageServer::ended(LiveConnection* connection)
{
    if (connection->m_ended) return;
    connection->m_ended = true;
    m_connections.removeAll(connection);
    if (m_guests) m_guests->gone(connection);
    if (m_remote) m_remote->gone(connection);
    connection->deleteLater();
}

void StageServer::dispatch(LiveConnection* connection, const QByteArray& text)
{
    if (auto remote = RemoteMessage::parse(text)) {
        if (m_remote) m_remote->received(*remote, connection);
        return;
    }
    if (auto guest = GuestMessage::parse(text))
        if (m_guests) m_guests->received(*guest, connection);
}
