/*
 * Turns a dragged rectangle into a whole-point part of a window, sizes a panel for it, and filters
 * and names the windows on offer. The functions keep no state, so each answer depends on the
 * arguments and the constants in the header alone.
 */
#include "KettlewingKit/Mirror/MirrorCrop.h"

#include <cmath>

namespace MirrorCrop {

QRectF source(const QRectF& fraction, const QSizeF& window)
{
    const QRectF whole(0, 0, window.width(), window.height());
    // QRectF::intersected answers an empty rectangle for ones that only touch or miss.
    const QRectF clipped = fraction.normalized().intersected(QRectF(0, 0, 1, 1));
    // The negated comparisons also catch NaN, which then yields the whole window.
    if (clipped.isNull() || !(clipped.width() > 0.02) || !(clipped.height() > 0.02)) return whole;
    // For a window 801 wide, 0.25 to 0.5 gives 200.25 and 400.5, so left is 200, right 401 and the
    // width 201.
    const double left = std::floor(clipped.left() * window.width());
    const double top = std::floor(clipped.top() * window.height());
    const double right = std::ceil(clipped.right() * window.width());
    const double bottom = std::ceil(clipped.bottom() * window.height());
    return QRectF(left, top, right - left, bottom - top);
}

QSizeF fit(const QSizeF& size, const QSizeF& box)
{
    if (!(size.width() > 0) || !(size.height() > 0)) return box;
    // Starting from 1.0 rules out enlarging: 1600 by 600 in 640 by 480 gives 0.4, then min(0.8,
    // 0.4), so 640 by 240.
    double s = std::min(box.width() / size.width(), 1.0);
    s = std::min(box.height() / size.height(), s);
    // std::round takes halves away from zero.
    return QSizeF(std::round(size.width() * s), std::round(size.height() * s));
}

} // namespace MirrorCrop

namespace MirrorChoice {

QList<Window> offered(const QList<Window>& windows, qint64 ownPid)
{
    QList<Window> out;
    for (const Window& w : windows) {
        if (out.size() >= limit) break;
        if (w.layer != 0 || w.pid == ownPid) continue;
        if (!(w.frame.width() > 120) || !(w.frame.height() > 80)) continue;
        if (w.appName.isEmpty()) continue;
        out << w;
    }
    return out;
}

QString title(const QString& appName, const QString& windowTitle, bool hasTitle)
{
    const QString app = appName.isEmpty() ? QStringLiteral("Window") : appName;
    return hasTitle ? app + QStringLiteral(" — ") + windowTitle : app;
}

} // namespace MirrorChoice
