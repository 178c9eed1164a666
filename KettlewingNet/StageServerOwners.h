#pragma once

#include "KettlewingKit/Guests/GuestMessage.h"

class GuestConnection;

// What the server asks of the guest room. Called on the main thread.
class GuestOwner {
public:
    virtual ~GuestOwner() = default;
    // An invite is open: the guest page is served.
    virtual bool isOpen() const = 0;
    // One parsed guest message and the connection it came on.
    virtual void received(const GuestMessage& message, GuestConnection* from) = 0;
    // The connection ended; it is deleted once control returns to the event loop, so forget it
    // here. Called once per connection, also for connections that were never the owner's.
    virtual void gone(GuestConnection* connection) = 0;
};

// What the server asks of the phone remote. Same rules as GuestOwner.
class RemoteOwner {
public:
    virtual ~RemoteOwner() = default;
    // The remote is on: the remote page is served.
    virtual bool isOpen() const = 0;
    virtual void received(const RemoteMessage& message, GuestConnection* from) = 0;
    virtual void gone(GuestConnection* connection) = 0;
};
