#pragma once

#include <QColor>
#include <QFont>

// The few pieces of the shared look that the screen tools draw with.
namespace ScreenLook {

// The brass accent, #D9992B.
QColor brass();
// True when the desktop asks for less motion (the app's one reading of it, Motion's);
// entrances then show in place.
bool reduceMotion();
// The application font at `pixels` logical pixels (one point of the design is one pixel).
QFont font(double pixels, QFont::Weight weight = QFont::Normal, bool monospaced = false);
// The caption size of the design.
inline constexpr double captionSize = 10;

} // namespace ScreenLook
