/*
 * Registers the backends for other apps' menus and for key activity. The AppMenus service also
 * tells installLinuxAwake()'s window lookup which window is active.
 */
#include "Platform/AppMenus.h"
#include "Platform/KeyActivity.h"
#include "Platform/Linux/AtspiAppMenus.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/X11KeyActivity.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxMenus()
{
    install<AppMenus>(std::make_shared<AtspiAppMenus>());
    install<KeyActivity>(std::make_shared<X11KeyActivity>());
}
} // namespace Platform
