#pragma once

#include <QPointF>
#include <utility>

// Geometry the presenter's drawing tools share.
namespace Drawing {
// The two barb points of an arrow whose shaft runs from `a` to `b`, each `size` long and at
// π/7 either side of the shaft.
std::pair<QPointF, QPointF> arrowHead(QPointF a, QPointF b, double size);
} // namespace Drawing
