#include "KettlewingKit/Present/Drawing.h"

#include <cmath>
#include <numbers>

namespace Drawing {
std::pair<QPointF, QPointF> arrowHead(QPointF a, QPointF b, double size)
{
    const double theta = std::atan2(b.y() - a.y(), b.x() - a.x());
    const double spread = std::numbers::pi / 7;
    return {b - size * QPointF(std::cos(theta - spread), std::sin(theta - spread)),
            b - size * QPointF(std::cos(theta + spread), std::sin(theta + spread))};
}
} // namespace Drawing
