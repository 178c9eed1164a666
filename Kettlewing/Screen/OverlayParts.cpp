/*
 * Draws the still, the tags and the hint with whatever painter a view passes in, and keeps no
 * state between calls. The painter's settings are saved and restored around the drawing, so a view
 * can call these in any sequence. Measuring and painting take their font from the same helper,
 * which keeps a plate fitted to its text.
 */
#include "Kettlewing/Screen/OverlayParts.h"

#include "Kettlewing/Screen/ScreenLook.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace FrozenScreen {
void paint(QPainter& p, const Shot& shot)
{
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The target is the view's size, not the image's, so a still with more pixels than the view
    // has points still covers it exactly.
    p.drawImage(QRectF(QPointF(0, 0), shot.size), shot.image);
    p.restore();
}
} // namespace FrozenScreen

namespace OverlayTag {
namespace {
QFont tagFont()
{
    return ScreenLook::font(12, QFont::DemiBold, true);
}
} // namespace

QSizeF size(const QString& text)
{
    const QFontMetricsF m(tagFont());
    // Room for 7 on the left and right and 3 above and below, the same insets paint() takes off
    // again: a text of 50 × 15 gets a plate of 64 × 21.
    return QSizeF(m.horizontalAdvance(text) + 14, m.height() + 6);
}

void paint(QPainter& p, QPointF topLeft, const QString& text)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(topLeft, size(text));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 199));
    p.drawRoundedRect(r, 5, 5);
    QColor edge = ScreenLook::brass();
    edge.setAlphaF(0.9f);
    p.setPen(QPen(edge, 1));
    p.setBrush(Qt::NoBrush);
    // Moved in by half the pen's width so that the edge stays within the plate; the radius shrinks
    // by the same half.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);
    p.setPen(Qt::white);
    p.setFont(tagFont());
    p.drawText(r.adjusted(7, 3, -7, -3), Qt::AlignCenter | Qt::TextSingleLine, text);
    p.restore();
}
} // namespace OverlayTag

namespace HintCapsule {
namespace {
QFont hintFont(double fontSize)
{
    return ScreenLook::font(fontSize, QFont::Medium);
}
} // namespace

QSizeF size(const QString& text, double fontSize)
{
    const QFontMetricsF m(hintFont(fontSize));
    // Across: 14 of padding at each end, 7 for the dot and 8 between dot and text, so a text 200
    // wide makes a capsule of 243. paint() takes the same 43 off to place the text, so the two
    // must change together.
    return QSizeF(7 + 8 + m.horizontalAdvance(text) + 28, qMax(7.0, m.height()) + 14);
}

void paint(QPainter& p, QPointF topLeft, const QString& text, double fontSize, double shown)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Multiplied in, so an opacity the caller has set still counts. An entrance that overshoots
    // passes values above 1, which must not reach the opacity.
    p.setOpacity(p.opacity() * qBound(0.0, shown, 1.0));
    const QSizeF s = size(text, fontSize);
    // Not limited, unlike the opacity: 0 starts 10 higher, and an overshoot to 1.05 dips 0.5 below
    // the resting place.
    const QRectF r(topLeft + QPointF(0, -10 * (1 - shown)), s);
    const double radius = r.height() / 2;
    // A soft shadow 3 points down.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRoundedRect(r.translated(0, 3).adjusted(-2, -1, 2, 2), radius + 1, radius + 1);
    p.setBrush(QColor(20, 20, 22, 220));
    p.drawRoundedRect(r, radius, radius);
    p.setPen(QPen(QColor(255, 255, 255, 41), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);

    const QPointF dot(r.left() + 14 + 3.5, r.center().y());
    QColor glow = ScreenLook::brass();
    glow.setAlpha(90);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(dot, 5.5, 5.5);
    p.setBrush(ScreenLook::brass());
    p.drawEllipse(dot, 3.5, 3.5);

    p.setPen(Qt::white);
    p.setFont(hintFont(fontSize));
    p.drawText(QRectF(r.left() + 14 + 7 + 8, r.top(), r.width() - 14 - 7 - 8 - 14, r.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    p.restore();
}
} // namespace HintCapsule

namespace OverlayHint {
void paint(QPainter& p, double width, const QString& text, double shown)
{
    // In a width of 1440 a capsule of 243 starts at 598.5.
    const QSizeF s = HintCapsule::size(text, fontSize);
    HintCapsule::paint(p, QPointF((width - s.width()) / 2, top), text, fontSize, shown);
}
} // namespace OverlayHint
