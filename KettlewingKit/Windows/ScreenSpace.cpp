/*
 * Does the arithmetic on screen rectangles, with an infinite origin standing for no rectangle.
 * inset, integral, contains and intersection test for that first, since infinities would spread
 * through the sums or turn into NaN, and then work on the standardized form.
 */
#include "KettlewingKit/Windows/ScreenSpace.h"

#include <cmath>
#include <limits>

namespace ScreenSpace {

QRectF standardized(const QRectF& rect)
{
    if (isNull(rect)) return rect;
    double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    // x 10 with width -4 becomes x 6 with width 4.
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    return {x, y, w, h};
}

QRectF flip(const QRectF& rect, double mainHeight)
{
    const QRectF r = standardized(rect);
    // With `mainHeight` 1000, y 100 and height 300 give y 600, and flipping again gives 100.
    return {r.x(), mainHeight - (r.y() + r.height()), r.width(), r.height()};
}

QRectF null()
{
    const double inf = std::numeric_limits<double>::infinity();
    return {inf, inf, 0, 0};
}

bool isNull(const QRectF& rect)
{
    return std::isinf(rect.x()) || std::isinf(rect.y());
}

QRectF inset(const QRectF& rect, double dx, double dy)
{
    if (isNull(rect)) return rect;
    const QRectF r = standardized(rect);
    const double w = r.width() - 2 * dx;
    const double h = r.height() - 2 * dy;
    // A size of exactly zero is kept: 10 wide inset by 5 leaves 0, by 6 gives null.
    if (!(w >= 0) || !(h >= 0)) return null();
    return {r.x() + dx, r.y() + dy, w, h};
}

QRectF integral(const QRectF& rect)
{
    if (isNull(rect)) return rect;
    const QRectF r = standardized(rect);
    // A span from 10.2 to 15.7 becomes 10 to 16.
    const double x0 = std::floor(r.x()), y0 = std::floor(r.y());
    const double x1 = std::ceil(r.x() + r.width()), y1 = std::ceil(r.y() + r.height());
    return {x0, y0, x1 - x0, y1 - y0};
}

bool contains(const QRectF& rect, QPointF point)
{
    if (isNull(rect)) return false;
    const QRectF r = standardized(rect);
    return point.x() >= r.x() && point.x() < r.x() + r.width() && point.y() >= r.y() &&
           point.y() < r.y() + r.height();
}

QRectF intersection(const QRectF& a, const QRectF& b)
{
    if (isNull(a) || isNull(b)) return null();
    const QRectF p = standardized(a), q = standardized(b);
    const double x0 = std::max(p.x(), q.x()), y0 = std::max(p.y(), q.y());
    const double x1 = std::min(p.x() + p.width(), q.x() + q.width());
    const double y1 = std::min(p.y() + p.height(), q.y() + q.height());
    // Rectangles that only touch give an overlap of zero width or height, not null.
    if (x1 < x0 || y1 < y0) return null();
    return {x0, y0, x1 - x0, y1 - y0};
}

bool reached(const QRectF& frame, const QRectF& asked)
{
    return std::abs(frame.x() - asked.x()) <= 1 && std::abs(frame.y() - asked.y()) <= 1;
}

} // namespace ScreenSpace
