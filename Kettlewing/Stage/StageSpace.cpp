/*
 * Divides the window system's device pixels by the primary screen's pixel ratio, read afresh on
 * each conversion, to give the Stage's points; Qt's pointer position passes through undivided.
 */
#include "Kettlewing/Stage/StageSpace.h"

#include "Platform/RunningApps.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace StageSpace {
double devicePixelRatio()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    // The callers divide by this, so it must stay above zero.
    return ratio > 0 ? ratio : 1.0;
}

QPointF fromDevice(QPointF p)
{
    return p / devicePixelRatio();
}

QRectF fromDevice(const QRectF& r)
{
    const double k = devicePixelRatio();
    // The origin shrinks with the size: at 1.5, x 300 and width 900 become 200 and 600.
    return {r.x() / k, r.y() / k, r.width() / k, r.height() / k};
}

QList<StagePin::Window> windows(RunningApps& apps)
{
    QList<StagePin::Window> out;
    for (const DesktopWindow& w : apps.windows())
        out.append({w.id, fromDevice(w.frame), w.layer, qint32(w.pid)});
    return out;
}

std::optional<QPointF> windowOrigin(RunningApps& apps, quint32 id)
{
    const auto frame = apps.windowFrame(id);
    if (!frame) return std::nullopt;
    return fromDevice(frame->topLeft());
}

QPointF mouse()
{
    return QCursor::pos();
}
} // namespace StageSpace
