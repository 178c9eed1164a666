#include "Kettlewing/Stage/Guests/GuestQr.h"

#include "Kettlewing/Stage/Guests/LazyGuestServer.h"
#include "KettlewingNet/GuestEngine.h"

#include <QPainter>

namespace GuestQr {

QImage image(const QString& text, int size)
{
    if (size < 21 || text.isEmpty()) return {};
    // The modules come from the guest engine (ZXing), loaded with the server if not before.
    GuestEngine* engine = LazyGuestServer::engine();
    if (!engine) return {};
    const QrModules matrix = engine->qr(text);
    const int modules = matrix.side;
    // A quiet zone of four modules on every side, as scanners expect.
    const int total = modules + 8;
    if (modules <= 0 || total > size) return {};
    QImage out(size, size, QImage::Format_Grayscale8);
    out.fill(Qt::white);
    const double cell = double(size) / total;
    QPainter painter(&out);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (matrix.at(x, y)) {
                const int left = int((x + 4) * cell), top = int((y + 4) * cell);
                const int right = int((x + 5) * cell), bottom = int((y + 5) * cell);
                painter.drawRect(left, top, right - left, bottom - top);
            }
    return out;
}

void Label::paintEvent(QPaintEvent*)
{
    const QPixmap code = pixmap();
    if (code.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawPixmap(contentsRect(), code);
}

} // namespace GuestQr
