#pragma once

#include "KettlewingNet/GuestConnection.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QWebSocketProtocol>

class QTcpSocket;
class QTimer;
class QWebSocket;
class StageServer;

// The server's side of one WebSocket connection: the socket, its claim deadline and its message
// budget.
class LiveConnection final : public GuestConnection {
    Q_OBJECT
public:
    ~LiveConnection() override;

    void send(const QByteArray& json) override;
    void sendAndClose(const HostMessage& message) override;
    void close() override;
    QString peer() const override { return m_peer.toString(); }
    qint64 backlog() const override;
    bool isEnded() const override { return m_ended; }

private:
    friend class StageServer;
    LiveConnection(StageServer* server, QWebSocket* socket, QTcpSocket* carrier);

    // Closes with this code in the close frame.
    void closeWith(QWebSocketProtocol::CloseCode code);
    // Closes with a protocol error while the peer may still be sending.
    void refuseFrames();
    void textReceived(const QString& text);
    void finish();

    StageServer* m_server;
    QWebSocket* m_socket;
    // The socket our listener accepted, which the WebSocket reads and writes through.
    QPointer<QTcpSocket> m_carrier;
    QHostAddress m_peer;
    QTimer* m_claimTimer = nullptr;
    bool m_ended = false;
    bool m_closing = false;
    // Message budget: tokens refilled with time, one spent per message.
    double m_pointerTokens = 0;
    double m_otherTokens = 0;
    QElapsedTimer m_budgetClock;
    qint64 m_lastRefill = 0;
    int m_overruns = 0;
    QElapsedTimer m_behindSince;
};
