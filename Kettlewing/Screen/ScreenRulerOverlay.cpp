/*
 * Draws the ruler over one monitor's still and turns pointer and key input into measurements. A
 * gesture runs from press through dragTo to release, which keep the two corners of the box; the
 * other modes measure at the last pointer position instead. Painting and copying take their labels
 * from the same functions, so what is copied is cut from the text on show. The mode and tolerance
 * live in ScreenTools, while the point and the box belong to this view.
 */
#include "Kettlewing/Screen/ScreenRulerOverlay.h"

#include "Kettlewing/Screen/OverlayParts.h"
#include "Kettlewing/Screen/ScreenLook.h"
#include "Kettlewing/Screen/ScreenTools.h"
#include "Kettlewing/Screen/SymbolIcon.h"
#include "Kettlewing/Windows/HUD.h"
#include "KettlewingKit/Screen/Measure.h"
#include "Platform/Clipboard.h"
#include "Platform/KeyLayout.h"
#include "Platform/Platform.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
constexpr double barTop = 44;
constexpr double barRowGap = 8;
constexpr double barMargin = 3;
constexpr double buttonGap = 2;
constexpr double buttonPadX = 10;
constexpr double buttonPadY = 6;
constexpr double symbolSide = 13;
constexpr double symbolGap = 6;
constexpr double tick = 6;
constexpr double smallestCopy = 2;

QFont buttonFont()
{
    return ScreenLook::font(12, QFont::Medium);
}

QFont hintFont()
{
    return ScreenLook::font(ScreenLook::captionSize);
}

QString buttonText(RulerMode m)
{
    return RulerModes::title(m) + QStringLiteral("  ") + QString::number(RulerModes::number(m));
}

QSizeF buttonSize(RulerMode m)
{
    const QFontMetricsF fm(buttonFont());
    return QSizeF(buttonPadX * 2 + symbolSide + symbolGap + fm.horizontalAdvance(buttonText(m)),
                  buttonPadY * 2 + std::max(symbolSide, fm.height()));
}

int toInt(double v)
{
    // Converting NaN or an out-of-range double to int is undefined in C++, so non-finite values
    // become 0 and the rest are held to the int range; 12.9 gives 12.
    if (!std::isfinite(v)) return 0;
    return int(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}
} // namespace

ScreenRulerOverlay::ScreenRulerOverlay(Shot shot, Overlay& overlay, ScreenTools& tools, QWidget* parent)
    : OverlayView(std::move(shot), overlay, tools, parent)
{
    // Mode and tolerance can change from outside this view, such as from the options pane, and
    // both alter what paintEvent draws.
    connect(&tools, &ScreenTools::rulerModeChanged, this, qOverload<>(&QWidget::update));
    connect(&tools, &ScreenTools::rulerToleranceChanged, this, qOverload<>(&QWidget::update));
}

void ScreenRulerOverlay::setPoint(std::optional<QPointF> point)
{
    m_point = point;
    update();
}

std::optional<QRectF> ScreenRulerOverlay::box() const
{
    if (!m_start || !m_current) return std::nullopt;
    // Works for a drag in any direction: from (50, 40) to (20, 60) the box starts at (20, 40) and
    // measures 30 by 20.
    return QRectF(QPointF(std::min(m_start->x(), m_current->x()), std::min(m_start->y(), m_current->y())),
                  QSizeF(std::abs(m_start->x() - m_current->x()), std::abs(m_start->y() - m_current->y())));
}

PixelBuffer::Edges ScreenRulerOverlay::edgesAt(QPointF point) const
{
    // The still is searched in pixels, not points: at scale 2 the point (10.5, 4) reads pixel (21,
    // 8).
    const QPoint px = pixelAt(point, shot().scale);
    return shot().pixels.edges(px.x(), px.y(), tools().rulerToleranceSteps());
}

QString ScreenRulerOverlay::spacingText(RulerMode mode, const PixelBuffer::Edges& e, double scale)
{
    switch (mode) {
    case RulerMode::horizontal:
        // The run leaves out the pointer's own pixel, so 1 is added: 4 to the left and 5 to the
        // right make 10 pixels.
        return Measure::label(e.left + e.right + 1, scale);
    case RulerMode::vertical:
        return Measure::label(e.up + e.down + 1, scale);
    case RulerMode::spacing:
    case RulerMode::bounds:
        break;
    }
    // Spacing, and bounds along with it, gets width and height in one label.
    return Measure::label(e.left + e.right + 1, e.up + e.down + 1, scale);
}

QString ScreenRulerOverlay::boxText(const QRectF& box, double scale)
{
    // Truncated after scaling: a width of 10.3 points at scale 2 is 20.6, labelled as 20 pixels.
    return Measure::label(toInt(box.width() * scale), toInt(box.height() * scale), scale);
}

QString ScreenRulerOverlay::pointsPart(const QString& label)
{
    // Cuts at the bracket, then at the dot: "a · b  (c)" becomes "a · b", then "a". A label with
    // neither separator comes back whole.
    QString value = label.section(QStringLiteral("  ("), 0, 0);
    return value.section(QStringLiteral(" \u00B7 "), 0, 0);
}

void ScreenRulerOverlay::copy(const QString& label)
{
    const QString value = pointsPart(label);
    Platform::get<Clipboard>().setText(value);
    HUD::show(QStringLiteral("Copied ") + value,
              label != value ? std::optional<QString>(label) : std::nullopt);
}

void ScreenRulerOverlay::selectMode(RulerMode mode)
{
    tools().setRulerMode(mode);
    // Choosing the mode that is already on clears the box too. If this happens during a drag, the
    // next dragTo finds no start and begins a new box where it is.
    m_start.reset();
    m_current.reset();
    update();
}

bool ScreenRulerOverlay::handleKey(QKeyEvent* event)
{
    // Keypad digits have the same Qt key codes as the number row and would pass the check at the
    // end, so they are turned away first.
    if (event->modifiers().testFlag(Qt::KeypadModifier)) return false;
    // The keys in the number row, wherever the layout puts the digits (AZERTY sends &é"'
    // without Shift): read by physical key, as the virtual key codes 18 to 21 name them.
    static constexpr quint32 numberRow[] = {18, 19, 20, 21};
    const KeyLayout& layout = Platform::get<KeyLayout>();
    if (layout.isAvailable() && event->nativeScanCode() != 0) {
        const auto code = layout.keyCode(event->nativeScanCode());
        for (size_t i = 0; i < std::size(numberRow); ++i) {
            if (code == numberRow[i]) {
                selectMode(RulerModes::allCases[i]);
                return true;
            }
        }
        // The physical key decides alone here. Going on to the character check would let a digit
        // typed with some other key switch modes as well.
        return false;
    }
    // Reached when no physical key can be read, for instance when the event carries no scan code.
    // Key_3 gives index 2, horizontal.
    const int k = event->key();
    if (k < Qt::Key_1 || k > Qt::Key_4) return false;
    selectMode(RulerModes::allCases[size_t(k - Qt::Key_1)]);
    return true;
}

void ScreenRulerOverlay::cameOnScreen()
{
    Overlay* o = overlay();
    if (!o) return;
    // Every monitor's view installs the same rule: the keys act on the view under the pointer.
    QPointer<Overlay> guard = o;
    // The guard turns null once the overlay is destroyed, and the cast gives null when the content
    // under the pointer is not a ruler; either way the key counts as not consumed.
    o->setKeyHandler([guard](QKeyEvent* event) {
        auto* view = guard ? qobject_cast<ScreenRulerOverlay*>(guard->contentUnderPointer()) : nullptr;
        return view && view->handleKey(event);
    });
}

QRectF ScreenRulerOverlay::modeBarRect() const
{
    // Both margins and the three gaps between four buttons take 6 + 6 = 12 points before the
    // button widths, which depend on the font, are added.
    double w = barMargin * 2 + buttonGap * (RulerModes::allCases.size() - 1);
    double h = 0;
    for (RulerMode m : RulerModes::allCases) {
        const QSizeF s = buttonSize(m);
        w += s.width();
        h = std::max(h, s.height());
    }
    h += barMargin * 2;
    return QRectF((width() - w) / 2, barTop, w, h);
}

QList<QRectF> ScreenRulerOverlay::modeButtons() const
{
    // Uses the same sizes, gaps and order as modeBarRect adds up, so the last button ends one
    // margin short of the bar's right edge. Position i in the result is mode i of allCases, which
    // clicks and painting both rely on.
    const QRectF bar = modeBarRect();
    QList<QRectF> buttons;
    double x = bar.left() + barMargin;
    for (RulerMode m : RulerModes::allCases) {
        const QSizeF s = buttonSize(m);
        buttons.append(QRectF(x, bar.top() + barMargin, s.width(), bar.height() - barMargin * 2));
        x += s.width() + buttonGap;
    }
    return buttons;
}

QRectF ScreenRulerOverlay::hintRect() const
{
    // Must pick the same text as paintModeBar draws, since the pill is sized to it.
    const QString text = tools().rulerMode() == RulerMode::bounds ? boundsHint : spacingHint;
    const QFontMetricsF fm(hintFont());
    const QSizeF s(fm.horizontalAdvance(text) + 20, fm.height() + 8);
    return QRectF((width() - s.width()) / 2, modeBarRect().bottom() + barRowGap, s.width(), s.height());
}

void ScreenRulerOverlay::press(QPointF location)
{
    m_dragging = true;
    // Tells dragTo to replace the start corner left from the last box. Outside bounds mode dragTo
    // returns before clearing the flag, so switching to bounds with the button held starts the box
    // at the next move.
    m_newDrag = true;
    dragTo(location);
}

void ScreenRulerOverlay::dragTo(QPointF location)
{
    if (!m_dragging || tools().rulerMode() != RulerMode::bounds) return;
    if (!m_start || m_newDrag) m_start = location;
    m_newDrag = false;
    m_current = location;
    update();
}

void ScreenRulerOverlay::release(QPointF location)
{
    // A press on the mode bar starts no gesture, so its release copies nothing.
    if (!m_dragging) return;
    // Runs while m_dragging is still true; otherwise dragTo would ignore the release position and
    // the box would miss its last corner.
    dragTo(location);
    m_dragging = false;
    if (tools().rulerMode() != RulerMode::bounds) {
        if (m_point) copy(spacingText(tools().rulerMode(), edgesAt(*m_point), shot().scale));
        return;
    }
    const std::optional<QRectF> b = box();
    // A plain click leaves a box of 0 by 0, which is not copied.
    if (b && b->width() > smallestCopy) copy(boxText(*b, shot().scale));
}

void ScreenRulerOverlay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    const QPointF at = pointerAt(event);
    const QList<QRectF> buttons = modeButtons();
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons[i].contains(at)) {
            selectMode(RulerModes::allCases[size_t(i)]);
            return;
        }
    }
    // Clicks on the margins and gaps between buttons are swallowed, so a near miss does not start
    // a measurement.
    if (modeBarRect().contains(at)) return;
    press(at);
}

void ScreenRulerOverlay::mouseMoveEvent(QMouseEvent* event)
{
    // Kept up to date in bounds mode as well, so after a switch by key the spacing lines appear at
    // the pointer at once.
    m_point = pointerAt(event);
    dragTo(*m_point);
    update();
}

void ScreenRulerOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) release(pointerAt(event));
}

void ScreenRulerOverlay::leaveEvent(QEvent*)
{
    // Takes the lines off this monitor when the pointer leaves it; a dragged box stays.
    setPoint(std::nullopt);
}

void ScreenRulerOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Painted back to front: the still, a faint veil, the measurement, then the mode bar, which so
    // stays readable over a box.
    FrozenScreen::paint(p, shot());
    p.fillRect(rect(), QColor(0, 0, 0, 20));
    if (tools().rulerMode() == RulerMode::bounds)
        paintBounds(p);
    else if (m_point)
        paintSpacing(p, *m_point);
    paintModeBar(p);
}

void ScreenRulerOverlay::paintSpacing(QPainter& p, QPointF point) const
{
    const PixelBuffer::Edges e = edgesAt(point);
    const double s = shot().scale;
    const double x = point.x(), y = point.y();
    // Pixel counts are divided by the scale to get points, and the far side takes in the pointer's
    // own pixel. At scale 2 with x = 100, 4 left and 5 right, the line runs from 98 to 103: 5
    // points for 10 pixels.
    const double leftX = x - e.left / s, rightX = x + (e.right + 1) / s;
    const double upY = y - e.up / s, downY = y + (e.down + 1) / s;
    const RulerMode mode = tools().rulerMode();
    QPainterPath path;
    auto line = [&](QPointF a, QPointF b) {
        path.moveTo(a);
        path.lineTo(b);
    };
    // Each test rules out one mode, so spacing passes both and draws a cross.
    if (mode != RulerMode::vertical) {
        line({leftX, y}, {rightX, y});
        line({leftX, y - tick}, {leftX, y + tick});
        line({rightX, y - tick}, {rightX, y + tick});
    }
    if (mode != RulerMode::horizontal) {
        line({x, upY}, {x, downY});
        line({x - tick, upY}, {x + tick, upY});
        line({x - tick, downY}, {x + tick, downY});
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The wider dark stroke goes first and leaves a rim of 0.9 on each side of the brass, which
    // keeps the lines visible on light content.
    p.strokePath(path, QPen(QColor(0, 0, 0, 140), 3));
    p.strokePath(path, QPen(ScreenLook::brass(), 1.2));
    p.restore();
    OverlayTag::paint(p, QPointF(x + 14, y + 14), spacingText(mode, e, s));
}

void ScreenRulerOverlay::paintBounds(QPainter& p) const
{
    const std::optional<QRectF> b = box();
    if (!b) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = ScreenLook::brass();
    fill.setAlphaF(0.12f);
    p.fillRect(*b, fill);
    p.setPen(QPen(ScreenLook::brass(), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(*b);
    p.restore();
    OverlayTag::paint(p, QPointF(b->right() + 8, b->bottom() + 8), boxText(*b, shot().scale));
}

void ScreenRulerOverlay::paintModeBar(QPainter& p) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 199));
    p.drawRoundedRect(modeBarRect(), 10, 10);
    const QList<QRectF> buttons = modeButtons();
    const RulerMode current = tools().rulerMode();
    p.setFont(buttonFont());
    for (int i = 0; i < buttons.size(); ++i) {
        const RulerMode m = RulerModes::allCases[size_t(i)];
        const QRectF r = buttons[i];
        const bool on = m == current;
        if (on) {
            // The button before this one left its text pen set, which would outline the highlight.
            p.setPen(Qt::NoPen);
            p.setBrush(ScreenLook::brass());
            p.drawRoundedRect(r, 7, 7);
        }
        const QColor ink = on ? Qt::black : Qt::white;
        const QRectF symbol(r.left() + buttonPadX, r.center().y() - symbolSide / 2, symbolSide, symbolSide);
        SymbolIcon::paint(p, symbol, RulerModes::symbol(m), ink);
        p.setPen(ink);
        p.drawText(
            QRectF(symbol.right() + symbolGap, r.top(), r.right() - symbol.right() - symbolGap, r.height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, buttonText(m));
    }

    const QRectF hint = hintRect();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 153));
    p.drawRoundedRect(hint, hint.height() / 2, hint.height() / 2);
    p.setPen(QColor(255, 255, 255, 217));
    p.setFont(hintFont());
    p.drawText(hint, Qt::AlignCenter | Qt::TextSingleLine,
               current == RulerMode::bounds ? boundsHint : spacingHint);
    p.restore();
}
