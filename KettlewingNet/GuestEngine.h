#pragma once

#include "KettlewingNet/GuestServer.h"

#include <QBitArray>
#include <QString>

class QObject;

// The QR code of a text as its modules: `side` rows of `side` modules, dark ones set, row by
// row, no quiet zone. Empty (side 0) when the text doesn't fit a code.
struct QrModules {
    int side = 0;
    QBitArray dark;
    bool at(int x, int y) const { return dark.testBit(y * side + x); }
};

// What the guest engine module gives the app: the Stage guests' local-network server (Qt Network
// and Qt WebSockets, with Kerberos, libproxy and the rest they pull in) and the QR writer (ZXing).
// The app loads it at the first start of the server or the first QR code; a start that never
// invites anyone maps none of it. Main thread only.
class GuestEngine {
public:
    static constexpr const char* moduleName = "libKettlewingGuestEngine.so";
    // `GuestEngine* kettlewing_guest_engine_create()`: the module's one engine.
    static constexpr const char* factoryName = "kettlewing_guest_engine_create";

    virtual ~GuestEngine() = default;
    // A server over `config`, owned by `parent`.
    virtual GuestServer* server(GuestServer::Config config, QObject* parent) = 0;
    // `text` (UTF-8) as a QR code at correction level M.
    virtual QrModules qr(const QString& text) = 0;
};
