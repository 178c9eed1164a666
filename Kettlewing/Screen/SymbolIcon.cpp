/*
 * Draws small line symbols whose measures are fractions of the box's shorter side, so one drawing
 * serves many sizes. paint prepares the pen and an inset square, then chooses the drawing by name.
 * icon runs the same paint on a clear pixmap.
 */
#include "Kettlewing/Screen/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace SymbolIcon {

void paint(QPainter& p, const QRectF& box, const QString& name, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = qMin(box.width(), box.height());
    // A centred square keeps symbols unstretched: a box of 40 by 20 gives a side of 20, starting
    // 10 from the left.
    const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    QPen pen(color, qMax(1.0, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The inset leaves room for the half of the pen that falls outside the path: at side 32, 3.84
    // against 1.33.
    const double m = s * 0.12;
    const QRectF in = r.adjusted(m, m, -m, -m);
    // dir must have length 1 and point outwards. Each barb runs back and sideways by the same
    // amount, so it leaves the shaft at 45 degrees.
    auto arrowHead = [&](QPointF tip, QPointF dir) {
        const QPointF n(-dir.y(), dir.x());
        const double a = s * 0.18;
        p.drawLine(tip, tip - dir * a + n * a);
        p.drawLine(tip, tip - dir * a - n * a);
    };
    if (name == QLatin1String("plus.viewfinder")) {
        const double c = in.width() * 0.28;
        for (QPointF corner : {in.topLeft(), in.topRight(), in.bottomLeft(), in.bottomRight()}) {
            const double dx = corner.x() < in.center().x() ? c : -c;
            const double dy = corner.y() < in.center().y() ? c : -c;
            p.drawLine(corner, corner + QPointF(dx, 0));
            p.drawLine(corner, corner + QPointF(0, dy));
        }
        const double k = in.width() * 0.2;
        p.drawLine(in.center() - QPointF(k, 0), in.center() + QPointF(k, 0));
        p.drawLine(in.center() - QPointF(0, k), in.center() + QPointF(0, k));
    } else if (name == QLatin1String("rectangle.dashed")) {
        // The painter holds its own copy of the pen, so the changed style must be set again.
        pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.drawRoundedRect(in.adjusted(0, in.height() * 0.15, 0, -in.height() * 0.15), s * 0.08, s * 0.08);
    } else if (name == QLatin1String("arrow.left.and.right")) {
        const QPointF a(in.left(), in.center().y()), b(in.right(), in.center().y());
        p.drawLine(a, b);
        arrowHead(a, QPointF(-1, 0));
        arrowHead(b, QPointF(1, 0));
    } else if (name == QLatin1String("arrow.up.and.down")) {
        const QPointF a(in.center().x(), in.top()), b(in.center().x(), in.bottom());
        p.drawLine(a, b);
        arrowHead(a, QPointF(0, -1));
        arrowHead(b, QPointF(0, 1));
    }
    p.restore();
}

QIcon icon(const QString& name)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, QRectF(0, 0, 32, 32), name, QColor(60, 60, 60));
    p.end();
    return QIcon(pm);
}

} // namespace SymbolIcon
