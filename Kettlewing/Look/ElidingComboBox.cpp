/*
 * Lets a combo box shrink below the width its longest item needs: the minimum size hint is capped
 * at the room for a few characters, and painting shortens the current text to fit the edit field
 * that is left.
 */
#include "Kettlewing/Look/ElidingComboBox.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>

QSize ElidingComboBox::minimumSizeHint() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QFontMetrics fm = fontMetrics();
    QSize contents(fm.horizontalAdvance(QStringLiteral("Mmmmm\u2026")), fm.height());
    if (!option.currentIcon.isNull()) contents.rwidth() += option.iconSize.width() + 4;
    const QSize least = style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, this);
    const QSize own = QComboBox::minimumSizeHint();
    // The smaller of the two widths, so a box whose items are shorter than the sample text keeps
    // its own, narrower minimum.
    return {std::min(own.width(), least.width()), own.height()};
}

void ElidingComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = placeholderText();
    }
    QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    int room = field.width() - 2;
    if (!option.currentIcon.isNull()) room -= option.iconSize.width() + 4;
    // Only the painted copy in the option is shortened; a field narrower than the icon gives a
    // width of 0, not a negative one.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, std::max(0, room));
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
