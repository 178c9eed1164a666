// The entry point of the guest engine module that the app's LazyGuestServer and QR codes load.
#include "KettlewingNet/GuestEngine.h"
#include "KettlewingNet/StageServer.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace {
class Engine final : public GuestEngine {
public:
    GuestServer* server(GuestServer::Config config, QObject* parent) override
    {
        return new StageServer(std::move(config), parent);
    }

    QrModules qr(const QString& text) override
    {
        ZXing::BitMatrix matrix;
        try {
            // The writer's scale of 0 to 8 maps to L, M, Q, H in pairs: 3 is M.
            ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
            writer.setEncoding(ZXing::CharacterSet::UTF8).setEccLevel(3).setMargin(0);
            matrix = writer.encode(text.toUtf8().toStdString(), 0, 0);
        } catch (const std::exception&) {
            return {};
        }
        const int side = matrix.width();
        if (side <= 0 || matrix.height() != side) return {};
        QrModules out{side, QBitArray(side * side)};
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (matrix.get(x, y)) out.dark.setBit(y * side + x);
        return out;
    }
};
} // namespace

extern "C" __attribute__((visibility("default"))) GuestEngine* kettlewing_guest_engine_create()
{
    static Engine engine;
    return &engine;
}
