#include "Kettlewing/Windows/UsableArea.h"

#include "Platform/Platform.h"
#include "Platform/RunningApps.h"

#include <QScreen>
#include <cmath>

QRect usableArea(const QScreen* screen)
{
    if (!screen) return {};
    const QRect whole = screen->geometry();
    // The window system counts in device pixels; a scaled screen keeps its native top-left corner
    // as its logical one and divides the rest.
    const qreal ratio = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    const QPointF origin = whole.topLeft();
    const QRectF native(origin, QSizeF(whole.size()) * ratio);
    const QRectF room = Platform::get<RunningApps>().workArea(native);
    const QRectF logical(origin + (room.topLeft() - origin) / ratio, room.size() / ratio);
    // Whole points inside it: a work area of an odd number of pixels at scale 2 holds half a
    // point that a window would run past.
    const QPoint first(int(std::ceil(logical.left())), int(std::ceil(logical.top())));
    const QPoint end(int(std::floor(logical.right())), int(std::floor(logical.bottom())));
    const QRect area = QRect(first, QSize(end.x() - first.x(), end.y() - first.y())) & whole;
    return area.isEmpty() ? whole : area;
}
