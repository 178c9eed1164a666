#pragma once

#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QRegion>

class QPainter;
#include <functional>
#include <memory>

class Compositing;
class QScreen;
class QWidget;

// How an overlay shows what it draws where no compositor blends windows. The X server then
// shows a window's pixels as they are: a clear pixel shows black, a half-clear one a darkened
// colour. Two means stand in for blending:
// - a stipple: the window is shaped to its pixels of half opacity or more, and to a share of
//   the fainter ones as large as their opacity, in rows spread evenly; each pixel in the shape
//   shows its own colour at full strength. For overlays over desktops that keep changing
//   (marks, the laser, guests' pointers, rings, lines, zones);
// - a still: what lay beneath when the overlay came, blended with what it draws; for overlays
//   that cover the desktop for a moment (the spotlight).
// Whether a compositor runs is asked here alone, and followed while the app runs.
class SeeThrough : public QObject {
    Q_OBJECT
public:
    static SeeThrough& shared();
    // Whether a compositor blends windows now.
    bool blended();

    // The stipple's shape of `image` (premultiplied, drawn on clear), offset by `at`.
    static QRegion stippled(const QImage& image, QPoint at = {});
    // `image` as the stipple shows it: each pixel's own colour at full strength, opaque.
    static QImage solid(QImage image);
    // What `paint` draws (in the window's coordinates) within `area`, on clear, at `dpr`.
    static QImage drawn(const QRect& area, double dpr, const std::function<void(QPainter&)>& paint);
    // The stipple's shape of what `paint` draws within `area`, in the window's coordinates.
    static QRegion stippled(const QRect& area, double dpr, const std::function<void(QPainter&)>& paint);
    // Paints what `paint` draws within `area` as the stipple shows it (each pixel solid).
    static void paintSolid(QPainter& p, const QRect& area, double dpr,
                           const std::function<void(QPainter&)>& paint);
    // Shapes `window` to `shape`; an empty one shows nothing (not the whole window).
    static void setShape(QWidget* window, const QRegion& shape);

    // What the screen shows over `global` now (logical points), at the screen's pixel ratio.
    static QImage still(const QRect& global);
    // What one display shows now, whole; also on a server of several X screens, whose
    // displays all begin at the same point.
    static QImage still(QScreen* screen);

    // Keeps `window` cut to `plate` (its own coordinates, from its current size) while no
    // compositor runs, so that its clear corners never show black; with one, uncut. A widget
    // that fills a panel cuts the panel's window.
    static void keepCut(QWidget* window, std::function<QPainterPath()> plate);
    // A rounded rectangle's shape, its edge pixels included.
    static QRegion rounded(const QRectF& rect, qreal radius);

signals:
    // A compositor started or stopped.
    void blendingChanged(bool blended);

private:
    SeeThrough() = default;
    void follow();

    std::shared_ptr<Compositing> m_compositing;
    std::shared_ptr<void> m_watch;
    bool m_blended = false;
};
