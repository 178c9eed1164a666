#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

class GuestOwner;
class RemoteOwner;

// The local-network server of the Stage guests and the phone remote as the app sees it: the
// server itself (StageServer) lives in the guest engine module, which the app loads at the first
// start, so this holds nothing of Qt Network. One instance, main thread only.
class GuestServer {
public:
    // What one peer may cost. Each value is far above what a real page needs.
    struct Limits {
        int connections = 64; // open sockets on both ports together
        int connectionsPerSource = 8;
        int requestMs = 5000;   // a page connection that sends no request is closed
        int handshakeMs = 5000; // a WebSocket upgrade must finish within this
        // With every place taken, a newcomer takes the place of the oldest connection that has
        // sent no whole request, upgrade or claimed hello for this long: a real page, guest or
        // phone sends them at once.
        int promptMs = 1000;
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

    // The app's server: the local-network address from the platform, the fixed ports. Defined
    // by the app, which holds the platform's services; the module never asks for it.
    static Config appConfig();

    virtual ~GuestServer() = default;

    // Either may be null. The server does not own them.
    virtual void setOwners(GuestOwner* guests, RemoteOwner* remote) = 0;
    // Starts both listeners unless running. Without an address nothing listens and this still
    // succeeds. A listener that cannot be made gives the system's text, and nothing is started.
    [[nodiscard]] virtual std::optional<QString> start() = 0;
    // Closes both listeners and every connection; each ended connection is reported to the
    // owners once. Messages already sent (a bye) are written before the sockets close.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // "http://<address>:<page port><path>?k=<token>&p=<WebSocket port>", or none while nothing
    // listens.
    virtual std::optional<QString> url(const QString& path, const QString& token) const = 0;
};
