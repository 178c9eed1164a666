#pragma once

#include "KettlewingNet/GuestConnection.h"
#include "KettlewingNet/StageServerOwners.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QWebSocketServer;

// The local-network server of the Stage guests and the phone remote: a page port answering one
// HTTP request per connection with the guest page ("/") or the remote page ("/remote"), and a
// WebSocket port carrying the JSON messages both ways. One instance, main thread only. It knows
// nothing of tokens, guests or phones: it hands each parsed message to its owner and reports
// every ended connection to both.
class StageServer : public QObject {
    Q_OBJECT
public:
    // What one peer may cost. Each value is far above what a real page needs.
    struct Limits {
        int connections = 64; // open sockets on both ports together
        int connectionsPerSource = 16;
        int requestMs = 5000;           // a page connection that sends no request is closed
        int handshakeMs = 5000;         // a WebSocket upgrade must finish within this
        int claimMs = 10000;            // an unclaimed WebSocket is closed after this
        double pointersPerSecond = 240; // a page sends at most one per pointer move (~120 Hz)
        double pointerBurst = 480;
        double messagesPerSecond = 30; // strokes, stamps, undo, hellos
        double messageBurst = 60;
        int overrunsToClose = 200;       // messages over budget before the peer is closed
        qint64 sendBacklog = 512 * 1024; // sends are skipped above this
        int behindMs = 15000;            // closed when above the backlog for this long
        int refusalsToBlock = 20;        // turned away or refused this often ...
        int refusalWindowMs = 60000;     // ... within this ...
        int blockMs = 60000;             // ... refuses the address for this long
        int closeDelayMs = 200;          // after a last message was written
    };

    struct Config {
        // The address to listen on, asked at every start; none: nothing listens and there is
        // no URL.
        std::function<std::optional<QString>()> address;
        quint16 pagePort = 47101; // 0 in tests: the system picks
        quint16 livePort = 47102;
        Limits limits;
    };

    // The app's server: the local-network address from the platform, the fixed ports.
    static Config appConfig();

    explicit StageServer(Config config, QObject* parent = nullptr);
    ~StageServer() override;

    // Either may be null. The server does not own them.
    void setOwners(GuestOwner* guests, RemoteOwner* remote);

    // Starts both listeners unless running. Without an address nothing listens and this still
    // succeeds. A listener that cannot be made gives the system's text, and nothing is started.
    [[nodiscard]] std::optional<QString> start();
    // Closes both listeners and every connection; each ended connection is reported to the
    // owners once. Messages already sent (a bye) are written before the sockets close.
    void stop();
    bool isRunning() const;

    // "http://<address>:<page port><path>?k=<token>&p=<WebSocket port>", or none while nothing
    // listens.
    std::optional<QString> url(const QString& path, const QString& token) const;

    std::optional<QString> address() const { return m_address; }
    quint16 pagePort() const { return m_pagePort; }
    quint16 livePort() const { return m_livePort; }

    // Every live WebSocket connection in order of arrival.
    const QList<GuestConnection*>& connections() const { return m_connections; }
    const Limits& limits() const { return m_config.limits; }

    // The headers every page answer carries besides the fixed ones: the content policy naming
    // this server's WebSocket address.
    QByteArray contentPolicy() const;

private:
    friend class GuestConnection;

    void acceptPage();
    void acceptLive();
    void serve(QTcpSocket* socket);
    void liveReady();
    bool admit(QTcpSocket* socket);
    void release(const QHostAddress& source);
    void refused(const QHostAddress& source);
    bool blocked(const QHostAddress& source);
    void ended(GuestConnection* connection);
    void dispatch(GuestConnection* connection, const QByteArray& text);

    Config m_config;
    GuestOwner* m_guests = nullptr;
    RemoteOwner* m_remote = nullptr;
    QTcpServer* m_pages = nullptr;
    QTcpServer* m_live = nullptr;
    QWebSocketServer* m_upgrader = nullptr;
    std::optional<QString> m_address;
    quint16 m_pagePort = 0;
    quint16 m_livePort = 0;
    QList<GuestConnection*> m_connections;
    int m_open = 0;
    QHash<QString, int> m_perSource;
    struct Refusals;
    QHash<QString, std::shared_ptr<Refusals>> m_refusals;
};
