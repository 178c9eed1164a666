#pragma once

#include <QString>

// The labels with which a length or a box is stated in points, with the pixels
// added when the display's backing scale (pixels per point) is not 1.
namespace Measure {
// "<w> × <h> pt", or "<w> × <h> pt  (<widthPx> × <heightPx> px)".
QString label(int widthPx, int heightPx, double scale);
// "<n> pt", or "<n> pt · <lengthPx> px".
QString label(int lengthPx, double scale);
// Pixels to points, rounded half away from zero. A scale that is not a positive
// finite number counts as 1; the result saturates instead of overflowing.
int points(int px, double scale);
} // namespace Measure
