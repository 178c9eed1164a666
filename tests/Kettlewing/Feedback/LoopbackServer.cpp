/*
 * Turns each accepted connection into one recorded request and one reply. serve() gathers bytes
 * until the head and the announced body are complete, records the request, asks the handler, then
 * either writes the reply or parks it with its socket until release(). All of it runs from signals
 * on the event loop, so a test has to keep that loop turning, which waitFor() does. useTls() swaps
 * the server object, and listen() connects to whichever one is in place by then.
 */
#include "tests/Kettlewing/Feedback/LoopbackServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

namespace {
// Gives the phrase for the status line. A code that is not listed gets the plain word "Status", so
// the line keeps its three parts.
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    }
    return "Status";
}

void answer(QTcpSocket* socket, const LoopbackServer::Reply& reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    // By the HTTP standard a 204 has no body, so it gets no length here and a body set in the
    // reply is dropped below.
    if (reply.status != 204) head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (reply.status == 302)
        head += "Location: " +
                (reply.location.isEmpty() ? QByteArray("http://127.0.0.1:1/elsewhere") : reply.location) +
                "\r\n";
    // A 200 with the body "ok" thus goes out as the status line "HTTP/1.1 200 OK", a
    // Content-Length of 2, this line, a blank line and the two bytes.
    head += "Connection: close\r\n\r\n";
    socket->write(head + (reply.status == 204 ? QByteArray() : reply.body));
    // Qt closes the connection after the pending bytes are written, so the reply is not cut off.
    socket->disconnectFromHost();
}

class TlsServer : public QTcpServer {
public:
    QSslCertificate certificate;
    QSslKey key;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        // Certificate and key have to be on the socket before the handshake starts on the next
        // lines.
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        socket->startServerEncryption();
        // Without this the overridden method would leave the queue empty and
        // nextPendingConnection() would not hand the socket to accept(). The handshake may still
        // be under way; readyRead later brings decrypted bytes.
        addPendingConnection(socket);
    }
};
} // namespace

LoopbackServer::LoopbackServer(Handler handler, QObject* parent)
    : QObject(parent), m_server(std::make_unique<QTcpServer>()), m_handler(std::move(handler))
{
}

void LoopbackServer::useTls(const QSslCertificate& certificate, const QSslKey& key)
{
    // The old server is destroyed by the assignment below. After listen() that would drop the
    // listening port and leave a new server that is neither connected nor listening.
    auto tls = std::make_unique<TlsServer>();
    tls->certificate = certificate;
    tls->key = key;
    m_server = std::move(tls);
}

bool LoopbackServer::listen()
{
    connect(m_server.get(), &QTcpServer::newConnection, this, &LoopbackServer::accept);
    // Port 0 lets the system choose a free one, which port() then tells, so tests running side by
    // side do not collide.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

void LoopbackServer::accept()
{
    // Several connections may be waiting by the time the signal is handled, so the queue is
    // drained.
    while (QTcpSocket* socket = m_server->nextPendingConnection())
        serve(socket);
}

void LoopbackServer::serve(QTcpSocket* socket)
{
    // Shared because the lambda runs once per arriving piece and has to find the earlier bytes
    // again.
    auto buffer = std::make_shared<QByteArray>();
    // Once the socket is deleted, a QPointer to it in m_held turns null, which release() relies
    // on.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        Request request;
        // Splitting at '\n' leaves a '\r' that trimmed() removes: "POST /x HTTP/1.1" gives the
        // method "POST" and the path "/x". Missing parts come out empty, since value() tolerates a
        // bad index.
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Lines without a name before the colon are skipped. A name that comes twice keeps its
            // last value, as insert() replaces.
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        // Without the header this is 0 and the request is complete at the blank line. With the
        // head ending at 60 and a length of 10, the next line waits for 74 bytes, 4 of them the
        // blank line's.
        const qsizetype length = request.headers.value("content-length").toLongLong();
        if (buffer->size() < end + 4 + length) return;
        request.body = buffer->mid(end + 4, length);
        // Emptied so that bytes arriving later on this socket do not make the same request be read
        // again.
        buffer->clear();
        // Recorded before the handler runs, so requests() already includes it there, and also
        // while its reply is held.
        m_requests << request;
        const Reply reply = m_handler(request);
        if (reply.hold)
            m_held << std::pair{socket, reply};
        else
            answer(socket, reply);
    });
}

void LoopbackServer::release()
{
    // The list is emptied before anything is sent, so held() is 0 at once and a reply held from
    // now on waits for the next release().
    const auto held = std::exchange(m_held, {});
    for (const auto& [socket, reply] : held)
        if (socket) answer(socket, reply);
}

bool waitFor(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        // Tested after done(), so a condition that already holds returns true even with a wait of
        // 0 ms.
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() returns as soon as nothing is pending; the short sleep keeps the loop
        // from spinning.
        QThread::msleep(1);
    }
    return true;
}
