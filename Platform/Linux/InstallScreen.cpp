#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/LazyTextRecognizer.h"
#include "Platform/Linux/PortalScreenGrab.h"
#include "Platform/Linux/QtClipboard.h"
#include "Platform/Linux/QtImageDecoder.h"
#include "Platform/Linux/SessionType.h"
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
    install<Clipboard>(std::make_shared<QtClipboard>());
}
} // namespace Platform
