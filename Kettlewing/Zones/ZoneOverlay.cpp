/*
 * Paints numbered zones in a window that takes no input and lets the highlighted one grow through
 * the animated `lit` property. Where nothing blends windows, the window's shape is cut to what the
 * zones draw, so a change of the picture has to pass through reshape as well as a repaint. show
 * compares its arguments with what it has, so repeated calls with the same picture do neither.
 */
#include "Kettlewing/Zones/ZoneOverlay.h"

#include "Kettlewing/Look/Motion.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Screen/SeeThrough.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

ZoneOverlay::ZoneOverlay(const QRectF& area) : QWidget(nullptr)
{
    // Input has to pass through to what lies below, as a drag is going on there. Bypassing the X11
    // window manager keeps it from decorating or moving a window that must cover just the given
    // area.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                   Qt::X11BypassWindowManagerHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Kettlewing zones"));
    setGeometry(area.toAlignedRect());
    m_blended = SeeThrough::shared().blended();
    // Blending can come or go while the zones are up. When it comes, the mask must be cleared
    // here, because reshape then returns at once; when it goes, reshape builds one.
    connect(&SeeThrough::shared(), &SeeThrough::blendingChanged, this, [this](bool blended) {
        m_blended = blended;
        if (blended) clearMask();
        reshape();
        update();
    });
    reshape();
}

// Given a rectangle, replaces that part of the stored shape. With no mask set yet, or after one
// was cleared, m_shape can't be relied on and is built whole.
void ZoneOverlay::reshape(const QRect& area)
{
    // Without a compositor only what the zones draw shows; the desktop stays around them.
    if (m_blended) return;
    const auto paint = [this](QPainter& p) { paintZones(p); };
    if (area.isEmpty() || mask().isEmpty()) {
        m_shape = SeeThrough::stippled(rect(), devicePixelRatioF(), paint);
    } else {
        const QRect part = area.intersected(rect());
        // The old part is taken out first, or pixels the zone no longer draws would stay in the
        // shape.
        m_shape = m_shape.subtracted(part).united(SeeThrough::stippled(part, devicePixelRatioF(), paint));
    }
    SeeThrough::setShape(this, m_shape);
}

void ZoneOverlay::show(const std::vector<QRectF>& zones, std::optional<int> highlight)
{
    const bool changed = zones != m_zones || highlight != m_highlight;
    const bool moved = highlight != m_highlight;
    m_zones = zones;
    m_highlight = highlight;
    // Growth starts from 0 for a new highlight alone, so pointer moves within one zone don't
    // restart it.
    if (moved && highlight) {
        m_lit = 0;
        Motion::animate(this, "lit", 1.0);
    }
    if (changed) reshape();
    // QWidget's own show is hidden by the one declared here, so it has to be named with its class.
    if (!isVisible())
        QWidget::show();
    else if (changed)
        update();
}

void ZoneOverlay::setLit(qreal lit)
{
    m_lit = lit;
    // Only the lit zone and its glow change as it grows.
    QRect zone;
    // The glow reaches 18 past the zone, and an overshooting spring pushes the zone out a little
    // more, which a margin of 24 takes in. With no valid highlight the rectangle stays empty and
    // everything is redrawn.
    if (m_highlight && *m_highlight >= 0 && *m_highlight < int(m_zones.size()))
        zone = m_zones[size_t(*m_highlight)].toAlignedRect().adjusted(-24, -24, 24, 24);
    reshape(zone);
    update(zone.isEmpty() ? rect() : zone);
}

void ZoneOverlay::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (m_blended)
        paintZones(p);
    else
        SeeThrough::paintSolid(p, event->rect(), devicePixelRatioF(), [this](QPainter& q) { paintZones(q); });
}

void ZoneOverlay::paintZones(QPainter& p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    const QColor brass = Theme::brass();
    for (int i = 0; i < int(m_zones.size()); ++i) {
        const bool lit = m_highlight == i;
        // The highlighted zone stands a little larger than the others.
        const qreal inset = lit ? 3 * (1 - m_lit) : 3;
        // The lit zone's inset runs from 3 at `lit` 0 to 0 at 1; an overshoot to 1.2 gives -0.6,
        // slightly beyond its rectangle.
        const QRectF r = m_zones[size_t(i)].adjusted(inset, inset, -inset, -inset);
        if (r.width() <= 0 || r.height() <= 0) continue;
        QPainterPath path;
        path.addRoundedRect(r, 14, 14);
        if (lit) {
            // A soft brass glow around the chosen zone.
            for (int k = 3; k >= 1; --k) {
                QColor glow = brass;
                // 0.12 at rest; the clamp keeps a springing value within what setAlphaF accepts.
                glow.setAlphaF(float(std::clamp(0.12 * m_lit, 0.0, 0.2)));
                QPainterPath halo;
                halo.addRoundedRect(r.adjusted(-6 * k, -6 * k, 6 * k, 6 * k), 14 + 6 * k, 14 + 6 * k);
                // The rings overlap, which makes the glow fade: up to 6 out all three add up, from
                // 12 to 18 just the widest paints.
                p.fillPath(halo.subtracted(path), glow);
            }
        }
        QColor fill = lit ? brass : QColor(0, 0, 0);
        fill.setAlphaF(lit ? 0.35f : 0.18f);
        p.fillPath(path, fill);
        QColor edge = lit ? brass : QColor(255, 255, 255);
        if (!lit) edge.setAlphaF(0.6f);
        const qreal width = lit ? 3 : 1.5;
        QPainterPath inner;
        inner.addRoundedRect(r.adjusted(width / 2, width / 2, -width / 2, -width / 2), 14, 14);
        p.strokePath(inner, QPen(edge, width));

        QFont f = font();
        f.setBold(true);
        f.setPixelSize(lit ? 56 : 44);
        p.setFont(f);
        const QString number = QString::number(i + 1);
        // A dark copy 2 pixels lower, drawn first, sets the white number off from a light
        // background.
        p.setPen(QColor(0, 0, 0, 90));
        p.drawText(r.translated(0, 2), Qt::AlignCenter, number);
        QColor text(255, 255, 255);
        text.setAlphaF(lit ? 0.95f : 0.6f);
        p.setPen(text);
        p.drawText(r, Qt::AlignCenter, number);
    }
}
