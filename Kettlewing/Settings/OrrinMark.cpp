/*
 * Turns the mark's path text into a QPainterPath and paints it, both as a widget and as the
 * application's icon. The built-in text goes through toPainterPath once, path() keeps the result,
 * and fitted() maps it to the size asked for, so both drawings share one shape. The widget takes
 * its colour from the palette, while the icon has fixed colours on its own tile.
 */
#include "Kettlewing/Settings/OrrinMark.h"

#include "Kettlewing/Look/PaintedIcon.h"
#include "Kettlewing/Settings/OrrinPath.h"

#include <QPainter>
#include <QTransform>
#include <cmath>
#include <numbers>

OrrinMark::OrrinMark(qreal side, QWidget* parent) : QWidget(parent), m_side(side)
{
    setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
    setAccessibleName(QStringLiteral("Orrindale"));
    setToolTip(QStringLiteral("Orrindale"));
}

QSize OrrinMark::sizeHint() const
{
    return {int(std::ceil(m_side)), int(std::ceil(m_side))};
}

QPainterPath OrrinMark::toPainterPath(const QString& text)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    constexpr double degrees = 180.0 / std::numbers::pi;
    for (const OrrinPath::Step& s : OrrinPath::parse(text)) {
        switch (s.kind) {
        case OrrinPath::Step::Kind::move:
            path.moveTo(s.x, s.y);
            break;
        case OrrinPath::Step::Kind::line:
            path.lineTo(s.x, s.y);
            break;
        case OrrinPath::Step::Kind::arc:
            // A radius so large that its square overflows gives a centre that is infinite or NaN.
            // Such an arc is left out, and the steps after it still run.
            if (!std::isfinite(s.cx) || !std::isfinite(s.cy) || !std::isfinite(s.r)) break;
            // Qt measures angles counter-clockwise on screen; the path's run clockwise.
            path.arcTo(QRectF(s.cx - s.r, s.cy - s.r, 2 * s.r, 2 * s.r), -s.start * degrees,
                       -s.sweep * degrees);
            break;
        case OrrinPath::Step::Kind::close:
            path.closeSubpath();
            break;
        }
    }
    return path;
}

const QPainterPath& OrrinMark::path()
{
    static const QPainterPath mark = toPainterPath(OrrinPath::markText());
    return mark;
}

QPainterPath OrrinMark::fitted(qreal w, qreal h)
{
    // For a 160 by 160 canvas s is about 17.13 and shift about -5.65, so 0.33 maps to 0 and 9.67
    // to 160. In a canvas that isn't square the mark stays at the top left, which is why
    // paintEvent moves the origin first.
    const qreal s = std::min(w, h) / OrrinPath::designSide;
    const qreal shift = -OrrinPath::designMin * s;
    QTransform t(s, 0, 0, s, shift, shift);
    return t.map(path());
}

void OrrinMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    p.translate((width() - side) / 2, (height() - side) / 2);
    p.fillPath(fitted(side, side), palette().color(QPalette::WindowText));
}

QImage OrrinMark::applicationIconImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so what the tile doesn't cover must be cleared first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // In 256ths of the side, as in the icon theme's file.
    const qreal unit = side / 256.0;
    QPainterPath tile;
    tile.addRoundedRect(QRectF(8 * unit, 8 * unit, 240 * unit, 240 * unit), 52 * unit, 52 * unit);
    p.fillPath(tile, QColor(0x26, 0x26, 0x2B));
    // (256 - 160) / 2 = 48 centres the mark. At side 16 it is 10 pixels wide and starts at 3.
    p.translate(48 * unit, 48 * unit);
    p.fillPath(fitted(160 * unit, 160 * unit), QColor(0xF2, 0xEF, 0xE8));
    return image;
}

QIcon OrrinMark::applicationIcon()
{
    // Painted when asked. The window manager is handed sizes up to 64: Qt sends them twice with
    // every window, and task switchers that show larger ones take the theme's icon by the desktop
    // file's name.
    return PaintedIcon::make(
        [](QPainter& p, const QRectF& r) { p.drawImage(r, applicationIconImage(int(r.width()))); },
        {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}});
}
