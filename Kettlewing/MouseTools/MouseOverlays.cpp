#include "Kettlewing/MouseTools/MouseOverlays.h"

#include "Kettlewing/Screen/ClickThrough.h"
#include "Kettlewing/Screen/ScreenLook.h"

#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

namespace {
QRegion ring(QPointF centre, double radius, double width)
{
    const QRectF outer(centre.x() - radius - width / 2, centre.y() - radius - width / 2, 2 * radius + width,
                       2 * radius + width);
    const QRectF inner = outer.adjusted(width + 1, width + 1, -width - 1, -width - 1);
    QRegion r(outer.toAlignedRect(), QRegion::Ellipse);
    if (inner.width() > 0) r -= QRegion(inner.toRect(), QRegion::Ellipse);
    return r;
}
} // namespace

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
    move(qRound(at.x() - side / 2.0), qRound(at.y() - side / 2.0));
    // Without motion the ring shows at full size, whole, and goes; with it, it grows and fades.
    m_still = reduceMotion;
    step(0.0);
    show();
    raise();
    if (!reduceMotion) m_animation.start();
    m_end.start();
}

double ClickRing::scale() const
{
    return m_still ? 1.0 : 0.3 + 0.7 * m_grow;
}

void ClickRing::step(double grow)
{
    m_grow = grow;
    if (!m_blended) {
        const double scale = this->scale();
        setMask(ring(QPointF(side / 2.0, side / 2.0), (side - 4) / 2.0 * scale, 4));
    }
    update();
}

void ClickRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double scale = this->scale();
    QColor c = m_color;
    if (m_blended && !m_still) c.setAlphaF(float(1.0 - m_grow));
    QPen pen(c, 4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(pen);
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
    return QRegion(x - 2, 0, 4, m_frame.height()) + QRegion(0, y - 2, m_frame.width(), 4);
}

void CrossWindow::setPointer(QPointF at)
{
    if (at == m_at) return;
    const QRegion before = lines(m_at);
    m_at = at;
    const QRegion now = lines(m_at);
    if (!m_blended) {
        // An empty mask would show the whole window; a display without lines hides instead.
        if (now.isEmpty()) {
            hide();
            return;
        }
        setMask(now);
        if (!isVisible()) show();
    }
    // Only the strips the lines leave and enter are painted again.
    update(before + now);
}

void CrossWindow::paintEvent(QPaintEvent*)
{
    if (!showsLines()) return;
    QPainter p(this);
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
    ClickThrough::setUp(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Kettlewing spotlight"));
    setGeometry(screen);
    m_closeIn.setStartValue(startRadius);
    m_closeIn.setEndValue(endRadius);
    m_closeIn.setDuration(closeInMs);
    m_closeIn.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_closeIn, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setRadius(v.toDouble()); });
    setRadius(reduceMotion ? endRadius : startRadius);
    if (!reduceMotion) m_closeIn.start();
    // Without a compositor the window can't fade: it goes when the fade would have ended.
    QTimer::singleShot(m_blended ? fadeAtMs : fadeAtMs + fadeMs, this, [this] {
        if (!m_blended) {
            close();
            return;
        }
        auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
        fade->setDuration(fadeMs);
        fade->setEndValue(0.0);
        connect(fade, &QPropertyAnimation::finished, this, &QWidget::close);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void SpotlightWindow::setRadius(double r)
{
    m_radius = r;
    if (!m_blended) {
        // The dimming is opaque here: cut the hole out of the window.
        QRegion shape(rect());
        if (hasHole()) {
            const QPointF c = m_pointer - m_frame.topLeft();
            shape -= QRegion(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r).toRect(), QRegion::Ellipse);
            shape += ring(c, r, 3);
        }
        setMask(shape);
    }
    update();
}

void SpotlightWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(rect());
    const QPointF c = m_pointer - m_frame.topLeft();
    if (hasHole()) path.addEllipse(c, m_radius, m_radius);
    p.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.6f));
    if (hasHole()) {
        p.setPen(QPen(ScreenLook::brass(), 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, m_radius, m_radius);
    }
}
