#include "Platform/Linux/InstallLinux.h"

#include "Platform/Linux/GtkAppearance.h"
#include "Platform/Linux/LinuxAppControl.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxShell()
{
    install<Appearance>(std::make_shared<GtkAppearance>());
    install<AppControl>(std::make_shared<LinuxAppControl>());
}
} // namespace Platform
