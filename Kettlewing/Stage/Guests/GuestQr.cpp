#include "Kettlewing/Stage/Guests/GuestQr.h"

#include <QPainter>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace GuestQr {

QImage image(const QString& text, int size)
{
    if (size < 21 || text.isEmpty()) return {};
    ZXing::BitMatrix matrix;
    try {
        // The writer's scale of 0 to 8 maps to L, M, Q, H in pairs: 3 is M.
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        writer.setEncoding(ZXing::CharacterSet::UTF8).setEccLevel(3).setMargin(0);
        matrix = writer.encode(text.toUtf8().toStdString(), 0, 0);
    } catch (const std::exception&) {
        return {};
    }
    const int modules = matrix.width();
    // A quiet zone of four modules on every side, as scanners expect.
    const int total = modules + 8;
    if (modules <= 0 || total > size) return {};
    QImage out(size, size, QImage::Format_Grayscale8);
    out.fill(Qt::white);
    const double cell = double(size) / total;
    QPainter painter(&out);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < modules; ++x)
            if (matrix.get(x, y)) {
                const int left = int((x + 4) * cell), top = int((y + 4) * cell);
                const int right = int((x + 5) * cell), bottom = int((y + 5) * cell);
                painter.drawRect(left, top, right - left, bottom - top);
            }
    return out;
}

} // namespace GuestQr
