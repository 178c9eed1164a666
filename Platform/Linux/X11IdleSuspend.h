#pragma once

#include <QByteArray>
#include <memory>

// The last resort of keep-awake when no bus service takes the request: the X server's own
// screen saver is suspended (which also stops its idle count, the one X lockers and idle
// sleepers watch) and DPMS is switched off for as long as the returned token lives.
namespace X11IdleSuspend {
// Null when there is no X server to ask, it lacks the screen saver extension, or the session
// is Wayland (Xwayland's idle is not the compositor's). `display` empty means `$DISPLAY`.
std::shared_ptr<void> hold(const QByteArray& display = {});
} // namespace X11IdleSuspend
