/*
 * Builds labels with shared fonts for option panes; a label belongs to the parent passed in, and
 * the caller still has to place it in a layout.
 */
#include "Kettlewing/Screen/OptionsLook.h"

#include "Kettlewing/Screen/ScreenLook.h"

#include <QLabel>
#include <QPalette>

namespace OptionsLook {

QLabel* headline(QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("Options"), parent);
    label->setFont(ScreenLook::font(13, QFont::DemiBold));
    return label;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(ScreenLook::font(ScreenLook::captionSize + 1));
    // A palette role instead of a fixed color lets the caption follow the theme.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace OptionsLook
