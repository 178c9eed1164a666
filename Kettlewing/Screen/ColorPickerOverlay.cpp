/*
 * Follows a point over the still, draws the pixels around it enlarged and copies the one in the
 * middle. Mouse moves and arrow keys both end in setPoint(), which repaints; with no point the
 * view shows the hint instead. The point is kept in view coordinates, and pixelAt() turns it into
 * a pixel of the still wherever a color is read. Keys don't arrive as this widget's own key events
 * but through the handler that cameOnScreen() installs on the overlay.
 */
#include "Kettlewing/Screen/ColorPickerOverlay.h"

#include "Kettlewing/Screen/OverlayParts.h"
#include "Kettlewing/Screen/ScreenLook.h"
#include "Kettlewing/Screen/ScreenTools.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr double pointerGap = 24;
constexpr double labelRoom = 54;
constexpr double labelGap = 6;

QColor qcolor(RGB8 c)
{
    return QColor(c.r, c.g, c.b);
}
} // namespace

ColorPickerOverlay::ColorPickerOverlay(Shot shot, Overlay& overlay, ScreenTools& tools, QWidget* parent)
    : OverlayView(std::move(shot), overlay, tools, parent)
{
    // The loupe's label is written in the current format, so a new format needs a repaint. The
    // empty qOverload picks the update() without arguments.
    connect(&tools, &ScreenTools::colorFormatChanged, this, qOverload<>(&QWidget::update));
}

void ColorPickerOverlay::setPoint(std::optional<QPointF> point)
{
    m_point = point;
    update();
}

// At scale 2 the point (10.6, 4.2) becomes (21.2, 8.4), which reads pixel (21, 8).
RGB8 ColorPickerOverlay::colorAt(QPointF point) const
{
    const QPoint px = pixelAt(point, shot().scale);
    return shot().pixels.color(px.x(), px.y());
}

// Each axis flips by itself, and the vertical test also leaves labelRoom for the label below the
// grid. On a 1920 × 1080 monitor the point (1800, 900) would reach 1954 across and 1108 down, so
// both flip: x = 1800 - 24 - 130 = 1646 and y = 900 - 24 - 130 - 54 = 692.
QPointF ColorPickerOverlay::loupeOrigin(QPointF point, QSizeF size)
{
    double x = point.x() + pointerGap;
    if (point.x() + pointerGap + side > size.width()) x = point.x() - pointerGap - side;
    double y = point.y() + pointerGap;
    if (point.y() + pointerGap + side + labelRoom > size.height())
        y = point.y() - pointerGap - side - labelRoom;
    return QPointF(x, y);
}

void ColorPickerOverlay::pick()
{
    if (!m_point) return;
    const RGB8 c = colorAt(*m_point);
    // The color is read before the overlay ends. end() hides the windows but only schedules their
    // deletion, so this view can still be used for the two calls that follow.
    if (Overlay* o = overlay()) o->end();
    tools().remember(c);
    tools().copy(c, std::nullopt);
}

bool ColorPickerOverlay::handleKey(QKeyEvent* event)
{
    // Without a point every key is left unconsumed, Return included.
    if (!m_point) return false;
    // One pixel of the still is 1 / scale in view coordinates: at scale 2 an arrow key moves the
    // point by 0.5, and with Shift by 5. The mouse pointer itself stays put, so the next mouse
    // move takes the loupe back to it.
    const double step = (event->modifiers().testFlag(Qt::ShiftModifier) ? 10.0 : 1.0) / shot().scale;
    QPointF p = *m_point;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        pick();
        return true;
    case Qt::Key_Left:
        p.rx() -= step;
        break;
    case Qt::Key_Right:
        p.rx() += step;
        break;
    case Qt::Key_Down:
        p.ry() += step;
        break;
    case Qt::Key_Up:
        p.ry() -= step;
        break;
    default:
        return false;
    }
    setPoint(p);
    return true;
}

void ColorPickerOverlay::cameOnScreen()
{
    Overlay* o = overlay();
    if (!o) return;
    // Every monitor's view installs the same rule: the keys act on the view under the
    // pointer, whichever view installed it last.
    QPointer<Overlay> guard = o;
    // The windows keep this handler and are deleted later than end(), so it holds a guarded
    // pointer and answers false once the overlay is gone. Overlay::open() lists all its windows
    // before it shows the first, so each install reaches every one of them.
    o->setKeyHandler([guard](QKeyEvent* event) {
        auto* view = guard ? qobject_cast<ColorPickerOverlay*>(guard->contentUnderPointer()) : nullptr;
        return view && view->handleKey(event);
    });
}

void ColorPickerOverlay::mouseMoveEvent(QMouseEvent* event)
{
    setPoint(pointerAt(event));
}

void ColorPickerOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    // Picks the stored point, not the position of the release: after arrow keys a click copies the
    // pixel in the middle of the loupe.
    if (event->button() == Qt::LeftButton) pick();
}

void ColorPickerOverlay::leaveEvent(QEvent*)
{
    // Brings the hint back and makes handleKey() refuse keys until the pointer returns.
    setPoint(std::nullopt);
}

void ColorPickerOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    FrozenScreen::paint(p, shot());
    if (m_point)
        paintLoupe(p, *m_point);
    else
        OverlayHint::paint(p, width(), hint, hintShown());
}

// The label is measured before anything is placed, because it can be wider than the grid; the
// narrower of the two is then centered on the wider.
void ColorPickerOverlay::paintLoupe(QPainter& p, QPointF point) const
{
    const QPoint px = pixelAt(point, shot().scale);
    const RGB8 c = shot().pixels.color(px.x(), px.y());
    const QString text = tools().colorFormat().text(c);

    const QFont labelFont = ScreenLook::font(12, QFont::DemiBold, true);
    const QFontMetricsF fm(labelFont);
    constexpr double swatch = 14;
    constexpr double maxLabel = side + 40;
    // 170 - 16 - 14 - 6 leaves 134 for the text. A text 160 wide is scaled by 134 / 160, about
    // 0.84. One 300 wide stops at the floor of 0.6, and its width of 180 is cut to 134.
    const double textRoom = maxLabel - 16 - swatch - 6;
    double fontScale = 1.0;
    const double natural = fm.horizontalAdvance(text);
    if (natural > textRoom) fontScale = std::max(0.6, textRoom / natural);
    const double textWidth = std::min(natural * fontScale, textRoom);
    const QSizeF labelSize(16 + swatch + 6 + textWidth, std::max(swatch, fm.height() * fontScale) + 10);

    const QPointF origin = loupeOrigin(point, shot().size);
    const double stackWidth = std::max(side, labelSize.width());
    // With a label 170 wide the grid starts 20 right of the origin and the label starts at it.
    const QRectF grid(origin.x() + (stackWidth - side) / 2, origin.y(), side, side);
    const QRectF label(origin.x() + (stackWidth - labelSize.width()) / 2, grid.bottom() + labelGap,
                       labelSize.width(), labelSize.height());

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Shadow under the whole stack.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawRoundedRect(grid.translated(0, 3).adjusted(-3, -3, 3, 3), 12, 12);
    p.drawRoundedRect(label.translated(0, 3).adjusted(-2, -2, 2, 2), 8, 8);

    QPainterPath clip;
    clip.addRoundedRect(grid, 10, 10);
    p.save();
    p.setClipPath(clip);
    // Smoothed edges could leave faint seams between neighboring cells.
    p.setRenderHint(QPainter::Antialiasing, false);
    // With 13 cells half is 6, so cell (6, 6) shows the pixel under the point.
    constexpr int half = cells / 2;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i)
            p.fillRect(QRectF(grid.left() + i * cell, grid.top() + j * cell, cell, cell),
                       qcolor(shot().pixels.color(px.x() + i - half, px.y() + j - half)));
    // Drops the clip and brings smoothing back for the rounded frame.
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ScreenLook::brass(), 2));
    p.drawRoundedRect(grid.adjusted(1, 1, -1, -1), 9, 9);
    // The outline is 2 wide and set 1 outside the cell, so it runs around the middle color without
    // covering it.
    p.setPen(QPen(c.prefersDarkText() ? Qt::black : Qt::white, 2));
    p.drawRect(
        QRectF(grid.left() + half * cell, grid.top() + half * cell, cell, cell).adjusted(-1, -1, 1, 1));

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 204));
    p.drawRoundedRect(label, 6, 6);
    const QRectF sw(label.left() + 8, label.center().y() - swatch / 2, swatch, swatch);
    p.setBrush(qcolor(c));
    p.setPen(QPen(QColor(255, 255, 255, 128), 1));
    p.drawRoundedRect(sw.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    QFont f = labelFont;
    // Pixel sizes are whole numbers of at least 1: a scale of 0.6 gives 7.2, rounded to 7.
    f.setPixelSize(std::max(1, qRound(12 * fontScale)));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(sw.right() + 6, label.top(), textWidth + 1, label.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    p.restore();
}
