#include "Kettlewing/Screen/ScreenLook.h"

#include <QApplication>
#include <QFontDatabase>

namespace ScreenLook {

QColor brass()
{
    return QColor(0xD9, 0x99, 0x2B);
}

namespace {
bool g_reduceMotion = false;
}

bool reduceMotion()
{
    return g_reduceMotion;
}

void setReduceMotion(bool on)
{
    g_reduceMotion = on;
}

QFont font(double pixels, QFont::Weight weight, bool monospaced)
{
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    f.setPixelSize(qMax(1, qRound(pixels)));
    f.setWeight(weight);
    return f;
}

} // namespace ScreenLook
