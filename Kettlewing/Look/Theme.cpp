#include "Kettlewing/Look/Theme.h"

#include <QPalette>
#include <QWidget>
#include <cmath>

QColor Theme::brass()
{
    return QColor::fromRgbF(0.85f, 0.60f, 0.17f);
}

QString Theme::hex(const QColor& color)
{
    const QColor c = color.isValid() ? color.toRgb() : QColor(Qt::black);
    auto byte = [](float component) { return static_cast<int>(std::lround(double(component) * 255.0)); };
    return QString::asprintf("#%02X%02X%02X", byte(c.redF()), byte(c.greenF()), byte(c.blueF()));
}

void Theme::tint(QWidget* widget)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Highlight, brass());
    p.setColor(QPalette::Link, brass());
    widget->setPalette(p);
}
