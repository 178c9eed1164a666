/*
 * Gives the screen tools their accent, motion setting and fonts; no font is cached, so a changed
 * application font shows at the next call.
 */
#include "Kettlewing/Screen/ScreenLook.h"

#include "Kettlewing/Look/Motion.h"

#include <QApplication>
#include <QFontDatabase>

namespace ScreenLook {

QColor brass()
{
    return QColor(0xD9, 0x99, 0x2B);
}

bool reduceMotion()
{
    return Motion::reduceMotion();
}

QFont font(double pixels, QFont::Weight weight, bool monospaced)
{
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    // Qt refuses pixel sizes below 1, so 0.3 becomes 1.
    f.setPixelSize(qMax(1, qRound(pixels)));
    f.setWeight(weight);
    return f;
}

} // namespace ScreenLook
