#pragma once

#include <QPointF>
#include <QRectF>

// Rectangles in the two global screen spaces: bottom-left (origin at the primary display's
// bottom-left corner, y up) and top-left (origin at its top-left corner, y down). Window frames
// and display areas are handled top-left.
//
// The rectangle helpers follow the rules the zone and workspace arithmetic was worked out with:
// rectangles are taken standardised, an inset that leaves a negative size gives the null
// rectangle (infinite origin, no size), and containment excludes the maximum edges.
namespace ScreenSpace {

// The rectangle in the other space: x stays, y = mainHeight - maximum y. Its own inverse.
QRectF flip(const QRectF& rect, double mainHeight);

// Minimum x and y, absolute width and height.
QRectF standardized(const QRectF& rect);

QRectF null();
bool isNull(const QRectF& rect);

// Moves every edge inwards by dx and dy (outwards when negative); null when that leaves a
// negative width or height, or when `rect` is null.
QRectF inset(const QRectF& rect, double dx, double dy);

// The smallest rectangle with whole-number edges that holds `rect` (minimum edges down, maximum
// edges up). Null stays null.
QRectF integral(const QRectF& rect);

// Minimum edges inside, maximum edges outside; never for a null or empty rectangle.
bool contains(const QRectF& rect, QPointF point);

// The overlap of two rectangles, null when they do not overlap.
QRectF intersection(const QRectF& a, const QRectF& b);

// Whether a window's frame stands where `asked` puts it: its top-left corner within a pixel
// (managers round, and some keep a window's size to its increments).
bool reached(const QRectF& frame, const QRectF& asked);

} // namespace ScreenSpace
