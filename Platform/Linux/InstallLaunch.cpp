#include "Platform/AppLauncher.h"
#include "Platform/Linux/GioAppLauncher.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxLaunch()
{
    install<AppLauncher>(std::make_shared<GioAppLauncher>());
}
} // namespace Platform
