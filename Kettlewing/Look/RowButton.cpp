#include "Kettlewing/Look/RowButton.h"

#include <QLayout>
#include <QPainter>

RowButton::RowButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
}

QSize RowButton::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QSize();
}

void RowButton::paintEvent(QPaintEvent*)
{
    if (!isDown()) return;
    QPainter p(this);
    QColor c = palette().color(QPalette::WindowText);
    c.setAlphaF(0.06f);
    p.fillRect(rect(), c);
}
