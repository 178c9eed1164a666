/*
 * Draws the ring at a click, the lines through the pointer and the dimming around it. Each window
 * paints in one of two ways, by its blended flag: translucent where a compositor blends, otherwise
 * through SeeThrough, with a stippled shape for ring and lines and a still for the spotlight. Ring
 * and lines can change over through setBlended(); a spotlight keeps the way it was made with.
 * Positions come in as global coordinates and are made relative to the window or its display.
 */
#include "Kettlewing/MouseTools/MouseOverlays.h"

#include "Kettlewing/Screen/ClickThrough.h"
#include "Kettlewing/Screen/ScreenLook.h"
#include "Kettlewing/Screen/SeeThrough.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

ClickRing::ClickRing(bool blended) : m_blended(blended)
{
    ClickThrough::setUp(this);
    setWindowTitle(QStringLiteral("Kettlewing click"));
    resize(side, side);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(growMs);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { step(v.toDouble()); });
    // This timer hides the ring, not the end of the animation, because with reduced motion no
    // animation runs. Otherwise it leaves 100 ms after the 500 ms of growth.
    m_end.setSingleShot(true);
    m_end.setInterval(lifeMs);
    connect(&m_end, &QTimer::timeout, this, [this] {
        m_animation.stop();
        hide();
    });
}

void ClickRing::showAt(QPointF at, const QColor& color, bool reduceMotion)
{
    m_color = color;
    m_animation.stop();
    // A click at x = 100 puts the left edge at 65, so the middle of the 70-point side falls on the
    // click.
    move(qRound(at.x() - side / 2.0), qRound(at.y() - side / 2.0));
    // Without motion the ring shows at full size, whole, and goes; with it, it grows and fades.
    m_still = reduceMotion;
    // A reused ring still holds its last growth, so it is set back before it shows. Colour and
    // m_still must be set by now, as the unblended shape is painted from them.
    step(0.0);
    show();
    raise();
    if (!reduceMotion) m_animation.start();
    // Starting a running timer starts it over, so a ring shown again gets its full 600 ms.
    m_end.start();
}

double ClickRing::scale() const
{
    // Growth 0 gives 0.3, 0.5 gives 0.65 and 1 gives 1.
    return m_still ? 1.0 : 0.3 + 0.7 * m_grow;
}

void ClickRing::setBlended(bool blended)
{
    m_blended = blended;
    // A shape left from the time without a compositor would go on clipping the ring. In the other
    // direction step() cuts a new one.
    if (blended) clearMask();
    step(m_grow);
}

void ClickRing::step(double grow)
{
    m_grow = grow;
    // Radius and fading both change with the growth, so the shape is cut again at each step.
    if (!m_blended)
        SeeThrough::setShape(
            this, SeeThrough::stippled(rect(), devicePixelRatioF(), [this](QPainter& p) { paintRing(p); }));
    update();
}

void ClickRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_blended)
        paintRing(p);
    else
        SeeThrough::paintSolid(p, rect(), devicePixelRatioF(), [this](QPainter& q) { paintRing(q); });
}

void ClickRing::paintRing(QPainter& p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    const double scale = this->scale();
    QColor c = m_color;
    if (!m_still) c.setAlphaF(float(1.0 - m_grow));
    QPen pen(c, 4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(pen);
    // Half of the 4-point pen lies outside the radius: at full scale r is 33 and the stroke ends
    // at 35, just at the window's edge.
    const double r = (side - 4) / 2.0 * scale;
    p.drawEllipse(QPointF(side / 2.0, side / 2.0), r, r);
}

CrossWindow::CrossWindow(const QRect& screen, bool blended) : m_frame(screen), m_blended(blended)
{
    ClickThrough::setUp(this);
    setWindowTitle(QStringLiteral("Kettlewing crosshairs"));
    setGeometry(screen);
}

QRegion CrossWindow::lines(QPointF at) const
{
    if (!m_frame.contains(at.toPoint())) return {};
    const int x = qRound(at.x() - m_frame.x());
    const int y = qRound(at.y() - m_frame.y());
    // The strips are wider than the 1.5-point lines, which leaves room for rounding and soft
    // edges: x = 100 covers 98 to 101.
    return QRegion(x - 2, 0, 4, m_frame.height()) + QRegion(0, y - 2, m_frame.width(), 4);
}

void CrossWindow::setPointer(QPointF at)
{
    if (at == m_at) return;
    // Worked out before m_at changes, since the old lines must be painted away as well.
    const QRegion before = lines(m_at);
    m_at = at;
    const QRegion now = lines(m_at);
    if (!m_blended) {
        // An empty mask would show the whole window; a display without lines hides instead.
        if (now.isEmpty()) {
            hide();
            return;
        }
        reshape();
        if (!isVisible()) show();
    }
    // Only the strips the lines leave and enter are painted again.
    update(before + now);
}

void CrossWindow::reshape()
{
    QRegion shape;
    // A QRegion's rectangles don't overlap, so the crossing is stippled once, and the rest of the
    // display isn't gone through at all.
    for (const QRect& strip : lines(m_at))
        shape += SeeThrough::stippled(strip, devicePixelRatioF(), [this](QPainter& p) { paintLines(p); });
    SeeThrough::setShape(this, shape);
}

void CrossWindow::setBlended(bool blended)
{
    m_blended = blended;
    if (blended) {
        clearMask();
        // A blended window may stay up without lines, because paintEvent() then leaves it empty.
        // Unblended it has to be shaped or hidden.
        show();
    } else if (showsLines()) {
        reshape();
    } else {
        hide();
    }
    update();
}

void CrossWindow::paintEvent(QPaintEvent* event)
{
    if (!showsLines()) return;
    QPainter p(this);
    if (m_blended)
        paintLines(p);
    else
        for (const QRect& r : event->region())
            SeeThrough::paintSolid(p, r, devicePixelRatioF(), [this](QPainter& q) { paintLines(q); });
}

void CrossWindow::paintLines(QPainter& p) const
{
    QColor c = ScreenLook::brass();
    c.setAlphaF(0.75f);
    p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    const double x = m_at.x() - m_frame.x();
    const double y = m_at.y() - m_frame.y();
    p.drawLine(QPointF(x, 0), QPointF(x, height()));
    p.drawLine(QPointF(0, y), QPointF(width(), y));
}

SpotlightWindow::SpotlightWindow(const QRect& screen, QPointF pointer, bool blended, bool reduceMotion)
    : m_frame(screen), m_pointer(pointer), m_blended(blended)
{
    // The desktop stands still for the spotlight's moment: it is dimmed in a still of it.
    if (!blended) m_still = SeeThrough::still(screen);
    ClickThrough::setUp(this);
    // Closing deletes the window together with its animations, so whoever keeps a pointer to it
    // needs a guarded one.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Kettlewing spotlight"));
    setGeometry(screen);
    m_closeIn.setStartValue(startRadius);
    m_closeIn.setEndValue(endRadius);
    m_closeIn.setDuration(closeInMs);
    m_closeIn.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_closeIn, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setRadius(v.toDouble()); });
    // With reduced motion the circle stands at its final 70 points from the start, and only the
    // fade remains.
    setRadius(reduceMotion ? endRadius : startRadius);
    if (!reduceMotion) m_closeIn.start();
    // Without a compositor the window's own opacity does nothing: the still fades instead.
    QTimer::singleShot(fadeAtMs, this, [this] {
        auto* fade = m_blended ? new QPropertyAnimation(this, "windowOpacity", this)
                               : new QPropertyAnimation(this, "shown", this);
        fade->setDuration(fadeMs);
        // Without a start value the animation begins at the property's current value, here 1. It
        // ends at 1600 + 300 = 1900 ms, and the window closes.
        fade->setEndValue(0.0);
        connect(fade, &QPropertyAnimation::finished, this, &QWidget::close);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void SpotlightWindow::setRadius(double r)
{
    m_radius = r;
    update();
}

void SpotlightWindow::setShown(double shown)
{
    m_shown = shown;
    update();
}

void SpotlightWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_blended) {
        p.drawImage(rect(), m_still);
        // Set after the still is drawn, so the still stays opaque and only the dimming and the
        // circle's rim fade.
        p.setOpacity(m_shown);
    }
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(rect());
    const QPointF c = m_pointer - m_frame.topLeft();
    // Under the odd-even rule the ellipse inside the rectangle becomes a hole. A display without
    // the pointer is dimmed whole, even where a 900-point circle next door would reach into it.
    if (hasHole()) path.addEllipse(c, m_radius, m_radius);
    p.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.6f));
    if (hasHole()) {
        p.setPen(QPen(ScreenLook::brass(), 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, m_radius, m_radius);
    }
}
