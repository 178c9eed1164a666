#pragma once

#include "KettlewingNet/GuestConnection.h"
#include "KettlewingNet/GuestServer.h"
#include "KettlewingNet/StageServerOwners.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <memory>
#include <optional>

class LiveConnection;
class QTcpServer;
class QTcpSocket;
class QWebSocketServer;

// The local-network server of the Stage guests and the phone remote: a page port answering one
// HTTP request per connection with the guest page ("/") or the remote page ("/remote"), and a
// WebSocket port carrying the JSON messages both ways. One instance, main thread only. It knows
// nothing of tokens, guests or phones: it hands each parsed message to its owner and reports
// every ended connection to both. Built into the guest engine module; the app sees it as a
// GuestServer.
class StageServer : public QObject, public GuestServer {
    Q_OBJECT
public:
    explicit StageServer(Config config, QObject* parent = nullptr);
    ~StageServer() override;

    void setOwners(GuestOwner* guests, RemoteOwner* remote) override;
    [[nodiscard]] std::optional<QString> start() override;
    void stop() override;
    bool isRunning() const override;
    std::optional<QString> url(const QString& path, const QString& token) const override;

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
    friend class LiveConnection;

    void acceptPage();
    void acceptLive();
    void serve(QTcpSocket* socket);
    void liveReady();
    bool admit(QTcpSocket* socket);
    // Cuts the oldest connection that is still not doing what it came for (no whole request, no
    // upgrade, or upgraded and claimed by nobody), if one is older than `promptMs`; false when
    // there is none.
    bool cutOldestWaiting();
    bool stillWaiting(QTcpSocket* socket);
    // The whole answer to a page request.
    QByteArray pageAnswer(const QByteArray& request) const;
    void release(const QHostAddress& source);
    void refused(const QHostAddress& source);
    bool blocked(const QHostAddress& source);
    void ended(LiveConnection* connection);
    void dispatch(LiveConnection* connection, const QByteArray& text);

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
    // Sockets handed to the upgrade, by peer address and port.
    QHash<std::pair<QString, quint16>, QTcpSocket*> m_upgrading;
    int m_open = 0;
    // Admitted sockets that have sent no whole request or upgrade yet, oldest first.
    struct Waiting {
        QPointer<QTcpSocket> socket;
        qint64 since = 0;
    };
    std::deque<Waiting> m_waiting;
    QHash<QString, int> m_perSource;
    struct Refusals;
    QHash<QString, std::shared_ptr<Refusals>> m_refusals;
};
