#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <functional>
#include <memory>

// Runs the event loop until `done` holds or `ms` pass; the server lives on this same thread.
inline bool waitFor(const std::function<bool()>& done, int ms = 3000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A client speaking raw bytes: a page request, or a WebSocket handshake and frames by hand.
class RawClient {
public:
    explicit RawClient(const QString& from = QStringLiteral("127.0.0.1"))
        : socket(std::make_unique<QTcpSocket>())
    {
        socket->bind(QHostAddress(from));
    }

    bool connectTo(quint16 port, const QString& host = QStringLiteral("127.0.0.1"))
    {
        socket->connectToHost(QHostAddress(host), port);
        // A refused connection may be accepted and closed before it is ever seen connected.
        waitFor([&] { return socket->state() == QAbstractSocket::ConnectedState || isClosed(); });
        return socket->state() == QAbstractSocket::ConnectedState;
    }

    void write(const QByteArray& bytes) { socket->write(bytes); }

    // Everything until the server closes the connection (or the wait ends).
    QByteArray readToClose(int ms = 3000)
    {
        waitFor(
            [&] {
                received += socket->readAll();
                return socket->state() == QAbstractSocket::UnconnectedState;
            },
            ms);
        received += socket->readAll();
        return received;
    }

    bool isClosed() { return socket->state() == QAbstractSocket::UnconnectedState; }

    // The upgrade; true when the server answered 101.
    bool handshake(quint16 port, const QString& origin, const QString& path = QStringLiteral("/"))
    {
        if (!connectTo(port)) return false;
        write(
            "GET " + path.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\nOrigin: " +
            origin.toLatin1() + "\r\n\r\n");
        waitFor([&] {
            received += socket->readAll();
            return received.contains("\r\n\r\n") || isClosed();
        });
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0) return false;
        const QByteArray head = received.left(end);
        received.remove(0, end + 4);
        return head.startsWith("HTTP/1.1 101");
    }

    // One masked frame, as a browser sends it.
    void frame(int opcode, const QByteArray& payload, bool fin = true)
    {
        write(frameBytes(opcode, payload, fin));
    }
    // Its bytes; `masked` false gives what no client may send.
    static QByteArray frameBytes(int opcode, const QByteArray& payload, bool fin = true, bool masked = true)
    {
        QByteArray f;
        f.append(char((fin ? 0x80 : 0) | opcode));
        const qsizetype n = payload.size();
        const char m8 = masked ? char(0x80) : char(0);
        if (n < 126) {
            f.append(char(m8 | n));
        } else if (n < 65536) {
            f.append(char(m8 | 126));
            f.append(char(n >> 8)).append(char(n & 0xff));
        } else {
            f.append(char(m8 | 127));
            for (int i = 7; i >= 0; --i)
                f.append(char((quint64(n) >> (8 * i)) & 0xff));
        }
        if (!masked) return f + payload;
        const quint32 mask = QRandomGenerator::global()->generate();
        const char m[4] = {char(mask >> 24), char(mask >> 16), char(mask >> 8), char(mask)};
        f.append(m, 4);
        QByteArray hidden = payload;
        for (qsizetype i = 0; i < hidden.size(); ++i)
            hidden[i] = char(hidden[i] ^ m[i % 4]);
        return f + hidden;
    }
    void text(const QByteArray& json) { frame(0x1, json); }

    struct Frame {
        int opcode = -1;
        QByteArray payload;
    };
    // The next whole frame the server sent, if one arrives in time.
    std::optional<Frame> next(int ms = 3000)
    {
        std::optional<Frame> out;
        waitFor(
            [&] {
                received += socket->readAll();
                out = take();
                return out.has_value() || isClosed();
            },
            ms);
        if (!out) out = take();
        return out;
    }
    // Text frames until one of type `type` or a close.
    std::optional<QByteArray> nextText(int ms = 3000)
    {
        while (auto f = next(ms)) {
            if (f->opcode == 0x1) return f->payload;
            if (f->opcode == 0x8) return std::nullopt;
        }
        return std::nullopt;
    }

    std::unique_ptr<QTcpSocket> socket;
    QByteArray received;

private:
    std::optional<Frame> take()
    {
        if (received.size() < 2) return std::nullopt;
        const auto b = reinterpret_cast<const uchar*>(received.constData());
        qsizetype length = b[1] & 0x7f, at = 2;
        if (length == 126) {
            if (received.size() < 4) return std::nullopt;
            length = (b[2] << 8) | b[3];
            at = 4;
        } else if (length == 127) {
            if (received.size() < 10) return std::nullopt;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | b[2 + i];
            at = 10;
        }
        if (received.size() < at + length) return std::nullopt;
        Frame f{b[0] & 0x0f, received.mid(at, length)};
        received.remove(0, at + length);
        return f;
    }
};
