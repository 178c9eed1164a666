#pragma once

#include <QColor>
#include <QString>
#include <optional>

class HUDView;

// The heads-up toast: one small click-through window near the bottom of the monitor under
// the pointer that says what a quick tool did and goes away by itself. There is one toast at
// a time; a new one replaces the one on screen at once. Main thread only.
namespace HUD {

// Shows `title` (and `detail` as a second line) with `swatch` in place of the check mark,
// fades in, stays `seconds` and fades out. Replaces any toast on screen without fading it.
// With no monitor at all nothing is shown.
void show(const QString& title, const std::optional<QString>& detail = std::nullopt,
          const std::optional<QColor>& swatch = std::nullopt, double seconds = 1.8);

// The toast window last shown while it is on screen or fading, else nullptr.
HUDView* panel();

} // namespace HUD
