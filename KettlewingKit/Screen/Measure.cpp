/*
 * Converts pixel lengths to points and builds the labels from them, adding the raw pixels when the
 * scale is not 1.
 */
#include "KettlewingKit/Screen/Measure.h"

#include <cmath>
#include <limits>

namespace Measure {

int points(int px, double scale)
{
    // NaN would pass the test for zero or less, so finiteness is tested as well.
    if (!std::isfinite(scale) || scale <= 0)
        scale = 1;
    // 101 px at scale 2 is 50.5, which rounds to 51 points.
    const double value = std::round(px / scale);
    // A tiny scale can give a quotient beyond int; converting that would be undefined.
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    // Negative lengths need the same guard at the lower end.
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

QString label(int widthPx, int heightPx, double scale)
{
    const QString pt = QStringLiteral("%1 \u00D7 %2 pt").arg(points(widthPx, scale)).arg(points(heightPx, scale));
    if (scale == 1)
        return pt;
    return pt + QStringLiteral("  (%1 \u00D7 %2 px)").arg(widthPx).arg(heightPx);
}

QString label(int lengthPx, double scale)
{
    const QString pt = QStringLiteral("%1 pt").arg(points(lengthPx, scale));
    if (scale == 1)
        return pt;
    return pt + QStringLiteral(" \u00B7 %1 px").arg(lengthPx);
}

} // namespace Measure
