#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <functional>
#include <memory>

// A small HTTP/1.1 server on 127.0.0.1 for the tests of web requests: it records each request and
// answers with what the test's handler returns, then closes the connection. With a certificate
// it speaks TLS.
class LoopbackServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        // Lower-case names.
        QMap<QByteArray, QByteArray> headers;
        QByteArray body;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        // Withheld until release() when set.
        bool hold = false;
        // Where a 302 points; empty: a closed port on 127.0.0.1.
        QByteArray location = {};
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit LoopbackServer(Handler handler, QObject* parent = nullptr);
    // Serves TLS with this certificate and key; before listen().
    void useTls(const QSslCertificate& certificate, const QSslKey& key);
    bool listen();
    quint16 port() const { return m_server->serverPort(); }
    void close() { m_server->close(); }

    const QList<Request>& requests() const { return m_requests; }
    int held() const { return int(m_held.size()); }
    // Sends the replies that were held back.
    void release();

private:
    void accept();
    void serve(QTcpSocket* socket);

    std::unique_ptr<QTcpServer> m_server;
    Handler m_handler;
    QList<Request> m_requests;
    // A socket the client closed meanwhile is gone by then.
    QList<std::pair<QPointer<QTcpSocket>, Reply>> m_held;
};

// Waits for `done` with the event loop running; false when the deadline passed first.
bool waitFor(const std::function<bool()>& done, int ms = 10000);
