#include "KettlewingKit/Present/BreakTimer.h"

#include <algorithm>
#include <cmath>

double BreakTimer::remaining(double at) const
{
    return std::max(ends - at, 0.0);
}

void BreakTimer::adjust(double minutes, double now)
{
    ends = std::max(ends + minutes * 60, now + 60);
}

QString BreakTimer::clock(double seconds)
{
    // Bounded before the conversion: a clock far beyond any break still reads, and NaN is 0.
    const double bounded = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 1e9);
    const long long s = static_cast<long long>(std::ceil(bounded));
    if (s < 3600) return QString::asprintf("%d:%02d", int(s / 60), int(s % 60));
    return QString::asprintf("%lld:%02d:%02d", s / 3600, int((s / 60) % 60), int(s % 60));
}
