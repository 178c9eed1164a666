/*
 * Registers the Linux appearance, app control and tray host as shared objects, and returns the
 * instance channel to its caller instead of registering it.
 */
#include "Platform/Linux/InstallShell.h"

#include "Platform/Linux/GtkAppearance.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/LinuxAppControl.h"
#include "Platform/Linux/LocalInstanceChannel.h"
#include "Platform/Linux/X11TrayHost.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxShell()
{
    // Each object is built here at once, so its constructor runs during this call.
    install<Appearance>(std::make_shared<GtkAppearance>());
    install<AppControl>(std::make_shared<LinuxAppControl>());
    install<TrayHost>(std::make_shared<X11TrayHost>());
}

std::shared_ptr<InstanceChannel> makeLinuxInstanceChannel()
{
    return std::make_shared<LocalInstanceChannel>();
}
} // namespace Platform
