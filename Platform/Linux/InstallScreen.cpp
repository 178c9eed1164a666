#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/LazyTextRecognizer.h"
#include "Platform/Linux/PortalScreenGrab.h"
#include "Platform/Linux/QtClipboard.h"
#include "Platform/Linux/QtImageDecoder.h"
#include "Platform/Linux/SessionType.h"
#include "Platform/Linux/WaylandDataControl.h"
#include "Platform/Linux/XcbScreenGrab.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxScreen()
{
    // Xwayland shows X clients only their own windows: the desktop's portal takes the still there.
    if (SessionType::isWayland())
        install<ScreenGrab>(std::make_shared<PortalScreenGrab>(std::make_shared<QtImageDecoder>()));
    else
        install<ScreenGrab>(std::make_shared<XcbScreenGrab>());
    install<TextRecognizer>(std::make_shared<LazyTextRecognizer>());
    auto clipboard = std::make_shared<QtClipboard>();
    // Where the compositor has data control, every client's copy arrives through it; elsewhere
    // (GNOME) Xwayland's view of the clipboard is what the app sees.
    if (SessionType::isWayland())
        if (auto control = WaylandDataControl::connect(clipboard)) {
            install<Clipboard>(control);
            return;
        }
    install<Clipboard>(clipboard);
}
} // namespace Platform
