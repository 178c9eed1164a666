#pragma once

#include <QIcon>
#include <QList>
#include <QSize>
#include <functional>

class QPainter;
class QRectF;

// An icon painted at the size asked, when it is first asked for, instead of at every size up
// front: the application's and the tray's icons were a tenth of the start's work. `offered` is
// what the icon lists as its sizes (what a window manager or a tray is handed); any other size
// is still painted for itself, never scaled from another.
namespace PaintedIcon {
QIcon make(std::function<void(QPainter&, const QRectF&)> paint, QList<QSize> offered);
} // namespace PaintedIcon
