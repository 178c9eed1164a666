#pragma once

// One answer everywhere to "is this a Wayland session?": capture, permissions, hot keys and
// keep-awake must agree, since Xwayland answers X11 calls there without granting what they ask.
namespace SessionType {
// True when `XDG_SESSION_TYPE` says "wayland" or `WAYLAND_DISPLAY` is set.
bool isWayland();
} // namespace SessionType
