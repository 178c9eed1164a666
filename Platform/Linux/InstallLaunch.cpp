/*
 * Registers LazyAppLauncher, which comes from the desktop engine's header, as the AppLauncher
 * service.
 */
#include "Platform/AppLauncher.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/LazyDesktopEngine.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxLaunch()
{
    install<AppLauncher>(std::make_shared<LazyAppLauncher>());
}
} // namespace Platform
