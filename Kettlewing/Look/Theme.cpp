/*
 * Holds the accent colour and recolours widgets through a changed copy of their palette, so the
 * other roles stay as they were.
 */
#include "Kettlewing/Look/Theme.h"

#include "KettlewingKit/Core/RGB8.h"

#include <QPalette>
#include <QWidget>
#include <cmath>

QColor Theme::brass()
{
    return QColor::fromRgbF(0.85f, 0.60f, 0.17f);
}

QString Theme::hex(const QColor& color)
{
    // Opacity is dropped: a half-transparent colour gives the same digits as an opaque one.
    const QColor c = color.isValid() ? color.toRgb() : QColor(Qt::black);
    return RGB8::fromFractions(c.redF(), c.greenF(), c.blueF()).hex();
}

void Theme::setTextColor(QWidget* widget, const QColor& color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    widget->setPalette(p);
}

void Theme::tint(QWidget* widget)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Highlight, brass());
    p.setColor(QPalette::Link, brass());
    widget->setPalette(p);
}
