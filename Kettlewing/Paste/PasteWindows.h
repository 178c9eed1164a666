#pragma once

#include <QtGlobal>
#include <optional>

// What the paste needs of the window system: the other application's window that is active
// now, and making it active again after the picker.
namespace PasteWindows {
// None when no window is active or the active one is ours.
std::optional<quint32> active();
// False when the desktop can't be asked.
bool activate(quint32 window);
} // namespace PasteWindows
