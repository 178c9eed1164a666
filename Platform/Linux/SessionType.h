#pragma once

#include <QString>

// One answer everywhere to "is this a Wayland session?" and "which desktop is it?": capture,
// permissions, hot keys and keep-awake must agree, since Xwayland answers X11 calls there without
// granting what they ask.
namespace SessionType {
// True when `XDG_SESSION_TYPE` says "wayland" or `WAYLAND_DISPLAY` is set.
bool isWayland();

// The desktop families whose interfaces differ, from `XDG_CURRENT_DESKTOP` (a colon-separated
// list, first match wins): sway and the other wlroots compositors, GNOME, KDE Plasma, or another.
enum class Desktop { wlroots, gnome, kde, other };
Desktop desktop();
Desktop desktopFrom(const QString& currentDesktop);
// The desktop as the user knows it, for the sentences that name it: "sway", "GNOME",
// "KDE Plasma", the first name `XDG_CURRENT_DESKTOP` gives, or "this desktop".
QString desktopName();
QString desktopNameFrom(const QString& currentDesktop);
} // namespace SessionType
