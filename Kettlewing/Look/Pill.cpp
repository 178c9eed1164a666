/*
 * Paints a text centred on a tinted capsule and sizes the widget to that text. Measuring and
 * drawing both use the font set in the constructor; the permission variant only picks one of two
 * texts and colours.
 */
#include "Kettlewing/Look/Pill.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int padX = 7;
constexpr int padY = 2;
} // namespace

Pill::Pill(const QString& text, const QColor& color, QWidget* parent) : QWidget(parent), m_text(text), m_color(color)
{
    setFont(captionFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont Pill::captionFont()
{
    QFont f = QApplication::font();
    // A 10 pt application font gives 8.5 pt; an 8 pt one would give 6.8 and is held at 7.
    f.setPointSizeF(std::max(7.0, f.pointSizeF() * 0.85));
    f.setWeight(QFont::Medium);
    return f;
}

QSize Pill::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(m_text) + 2 * padX, fm.height() + 2 * padY};
}

void Pill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor back = m_color;
    back.setAlphaF(0.14f);
    QPainterPath capsule;
    const QRectF r = rect();
    // A radius of half the height rounds the ends fully.
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(capsule, back);
    p.setPen(m_color);
    p.drawText(r, Qt::AlignCenter, m_text);
}

PermissionPill::PermissionPill(bool granted, QWidget* parent)
    : Pill(granted ? QStringLiteral("Granted") : QStringLiteral("Not granted"), granted ? green() : orange(), parent)
{
}

QColor PermissionPill::green()
{
    return QColor(0x34, 0xC7, 0x59);
}

QColor PermissionPill::orange()
{
    return QColor(0xFF, 0x95, 0x00);
}
