#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/PortalWindowCapture.h"
#include "Platform/Linux/SessionType.h"
#include "Platform/Linux/X11Compositing.h"
#include "Platform/Linux/X11PointerEvents.h"
#include "Platform/Linux/X11WindowCapture.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"

namespace Platform {
void installLinuxWindows()
{
    // Under Xwayland too, where it tells the overlays that the compositor nests them.
    install<Compositing>(std::make_shared<X11Compositing>());
    // Xwayland shows X clients neither other applications' clicks nor their windows: the
    // desktop's portal casts them there.
    if (SessionType::isWayland()) {
        install<WindowCapture>(std::make_shared<PortalWindowCapture>([](quint32 window) {
            return PortalWindowCapture::through(Platform::shared<RunningApps>())(window);
        }));
        return;
    }
    install<PointerEvents>(std::make_shared<X11PointerEvents>());
    install<WindowCapture>(std::make_shared<X11WindowCapture>());
}
} // namespace Platform
