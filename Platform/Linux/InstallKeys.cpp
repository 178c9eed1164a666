#include "Platform/Linux/InstallLinux.h"

#include "Platform/GlobalHotKeys.h"
#include "Platform/KeyLayout.h"
#include "Platform/Linux/X11GlobalHotKeys.h"
#include "Platform/Linux/XkbKeyLayout.h"
#include "Platform/Platform.h"

#include <QtGlobal>

namespace Platform {
void installLinuxKeys()
{
    // A Wayland session sends X clients only the keys of their own windows, so grabs
    // through Xwayland would look taken yet never fire.
    const bool wayland = qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    if (!wayland)
        install<GlobalHotKeys>(std::make_shared<X11GlobalHotKeys>());
    install<KeyLayout>(std::make_shared<XkbKeyLayout>());
}
} // namespace Platform
