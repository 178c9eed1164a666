#include "Platform/Linux/InstallLinux.h"

#include "Platform/Linux/GtkAppearance.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxShell()
{
    install<Appearance>(std::make_shared<GtkAppearance>());
}
} // namespace Platform
