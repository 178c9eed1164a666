#include "Platform/Linux/InstallLinux.h"

#include "Platform/Linux/SessionType.h"
#include "Platform/Linux/TesseractTextRecognizer.h"
#include "Platform/Linux/XcbScreenGrab.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxScreen()
{
    // Xwayland shows X clients only their own windows: capture is missing there, not blank.
    if (!SessionType::isWayland())
        install<ScreenGrab>(std::make_shared<XcbScreenGrab>());
    install<TextRecognizer>(std::make_shared<TesseractTextRecognizer>());
}
} // namespace Platform
