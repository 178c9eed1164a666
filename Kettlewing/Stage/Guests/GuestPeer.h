#pragma once

#include "KettlewingKit/Guests/GuestMessage.h"

#include <QByteArray>
#include <optional>

class GuestConnection;

// One guest's or phone's connection as the guest room and the phone remote use it: its marks
// (guest number, remote), sending, and closing. The server's connections stand behind it in the
// app (`of`); tests give their own.
class GuestPeer {
public:
    virtual ~GuestPeer() = default;

    virtual std::optional<qint64> guest() const = 0;
    virtual void setGuest(qint64 number) = 0;
    virtual bool isRemote() const = 0;
    virtual void setRemote(bool remote) = 0;

    virtual void send(const QByteArray& json) = 0;
    void send(const HostMessage& message) { send(message.json()); }
    // The last word, then the connection closes.
    virtual void sendAndClose(const HostMessage& message) = 0;
    virtual void close() = 0;

    // The peer of a server connection, kept with it (made on first ask; it goes with it).
    static GuestPeer* of(GuestConnection* connection);
};
