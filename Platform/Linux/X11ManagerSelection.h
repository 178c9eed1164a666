#pragma once

#include <QByteArray>
#include <functional>
#include <memory>

// A manager of the desktop (a compositor, a tray host) owns the selection <prefix><screen>
// (_NET_WM_CM_S0, _NET_SYSTEM_TRAY_S0) of the screen it serves while it runs.
namespace X11ManagerSelection {
// Whether someone owns the selection now. `display` empty means $DISPLAY.
bool owned(const QByteArray& display, const char* prefix);
// Calls `changed` on the main thread whenever the owner may have changed (set, its window
// gone, its client gone), for as long as the handle lives. XFixes tells of each on a
// connection of the watch's own; nothing is polled. Null when it cannot be watched.
std::shared_ptr<void> watch(const QByteArray& display, const char* prefix, std::function<void()> changed);
} // namespace X11ManagerSelection
