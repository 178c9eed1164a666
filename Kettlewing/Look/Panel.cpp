/*
 * Fills the whole widget with one rounded rectangle and reads the colour from the palette at each
 * paint, so a changed palette shows at the next repaint.
 */
#include "Kettlewing/Look/Panel.h"

#include <QPainter>
#include <QPainterPath>

Panel::Panel(qreal radius, qreal fillAlpha, QWidget* parent)
    : QWidget(parent), m_radius(radius), m_alpha(fillAlpha)
{
}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(float(m_alpha));
    p.fillPath(shape, fill);
}
