#pragma once

#include "KettlewingKit/Guests/GuestMessage.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <optional>

class QTimer;
class QWebSocket;
class StageServer;

// One WebSocket connection, a guest's or a phone's. Made and owned by the server; an owner keeps
// the pointer until the server reports it gone.
class GuestConnection : public QObject {
    Q_OBJECT
public:
    ~GuestConnection() override;

    // Set by the guest room once it binds this connection to a guest.
    std::optional<qint64> guest;
    // Set by the phone remote when this is the bound phone.
    bool remote = false;

    // A connection nobody has claimed (no guest number, not the remote) within the server's
    // claim time is closed.
    bool isClaimed() const { return guest.has_value() || remote; }

    // Sends one text message (the JSON of a host or state message). Skipped while more than the
    // server's send backlog is waiting unsent; a peer that stays that far behind is closed.
    void send(const QByteArray& json);
    // The last word: sends the message, then closes the connection a moment after it has been
    // written (or at once when the peer is gone).
    void sendAndClose(const HostMessage& message);
    // Closes the connection; the owners hear of it through `gone`.
    void close();

    QHostAddress peer() const { return m_peer; }
    // Bytes given to `send` that the peer has not taken yet.
    qint64 backlog() const;
    bool isEnded() const { return m_ended; }

private:
    friend class StageServer;
    GuestConnection(StageServer* server, QWebSocket* socket);

    void textReceived(const QString& text);
    void finish();

    StageServer* m_server;
    QWebSocket* m_socket;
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
