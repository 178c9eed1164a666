#pragma once

#include "KettlewingKit/Guests/GuestMessage.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

// One WebSocket connection, a guest's or a phone's, as its owners see it. Made and owned by the
// server (in the guest engine module); an owner keeps the pointer until the server reports it
// gone. A QObject, so what the app keeps of a connection can go with it.
class GuestConnection : public QObject {
public:
    // Set by the guest room once it binds this connection to a guest.
    std::optional<qint64> guest;
    // Set by the phone remote when this is the bound phone.
    bool remote = false;

    // A connection nobody has claimed (no guest number, not the remote) within the server's
    // claim time is closed.
    bool isClaimed() const { return guest.has_value() || remote; }

    // Sends one text message (the JSON of a host or state message). Skipped while more than the
    // server's send backlog is waiting unsent; a peer that stays that far behind is closed.
    virtual void send(const QByteArray& json) = 0;
    // The last word: sends the message, then closes the connection a moment after it has been
    // written (or at once when the peer is gone).
    virtual void sendAndClose(const HostMessage& message) = 0;
    // Closes the connection; the owners hear of it through `gone`.
    virtual void close() = 0;

    // The peer's address as text ("192.168.1.20", or an IPv6 form).
    virtual QString peer() const = 0;
    // Bytes given to `send` that the peer has not taken yet.
    virtual qint64 backlog() const = 0;
    virtual bool isEnded() const = 0;

protected:
    using QObject::QObject;
};
