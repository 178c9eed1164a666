#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

// The arithmetic of a window mirror: from a rectangle dragged over a picture of the window to
// the part of the window to show, and from that part to the size of the mirror's panel.
namespace MirrorCrop {
// `fraction` is a rectangle in fractions of the picture (0 to 1, origin top left, either
// direction); `window` the window's size in points. Answers the part in points from the
// window's top-left corner: clipped to the window and rounded outward to whole points. A sliver
// (0.02 or less of either side once clipped) or a rectangle wholly outside means the whole window.
QRectF source(const QRectF& fraction, const QSizeF& window);
// `size` scaled down, never up, to fit `box`, rounded to whole points; `box` itself when `size`
// has no area.
QSizeF fit(const QSizeF& size, const QSizeF& box);
// The panel box a new mirror is fitted into.
inline constexpr double boxWidth = 640, boxHeight = 480;
} // namespace MirrorCrop

// The windows the mirror's chooser offers.
namespace MirrorChoice {
struct Window {
    quint32 id = 0;
    QRectF frame;
    int layer = 0;
    qint64 pid = 0;
    // The application's name; empty when the window has no application we know.
    QString appName;
    QString title;
};
// The most windows offered at once.
inline constexpr int limit = 24;
// Of `windows` in the desktop's order: those of ordinary layer, not of process `ownPid`, wider
// than 120 and taller than 80 points, with a named application; the first `limit` of them.
QList<Window> offered(const QList<Window>& windows, qint64 ownPid);
// The mirror's name: the application ("Window" when unknown), then " — " and the title when
// the window has one (`hasTitle` false for a window that names none at all).
QString title(const QString& appName, const QString& windowTitle, bool hasTitle);
} // namespace MirrorChoice
