#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/SessionType.h"
#include "Platform/Linux/X11Compositing.h"
#include "Platform/Linux/X11PointerEvents.h"
#include "Platform/Linux/X11WindowCapture.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxWindows()
{
    // Xwayland shows X clients neither other applications' clicks nor their windows.
    if (SessionType::isWayland()) return;
    install<PointerEvents>(std::make_shared<X11PointerEvents>());
    install<WindowCapture>(std::make_shared<X11WindowCapture>());
    install<Compositing>(std::make_shared<X11Compositing>());
}
} // namespace Platform
