#pragma once

#include "KettlewingKit/Stage/StageBoard.h"

#include <QPointF>
#include <QRectF>
#include <optional>

class RunningApps;

// The Stage's coordinates: global top-left logical points, as Qt places screens. The window
// system reports device pixels; these convert.
namespace StageSpace {
double devicePixelRatio();
QPointF fromDevice(QPointF p);
QRectF fromDevice(const QRectF& r);
// The windows showing now, front to back, as pins see them.
QList<StagePin::Window> windows(RunningApps& apps);
// Where a window's frame begins while it shows; none once it is gone, minimised or elsewhere.
std::optional<QPointF> windowOrigin(RunningApps& apps, quint32 id);
// The pointer, in global logical points.
QPointF mouse();
} // namespace StageSpace
