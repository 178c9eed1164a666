// The entry point of the desktop engine module that LazyDesktopEngine loads.
#include "Platform/Linux/GioDesktopEngine.h"

extern "C" __attribute__((visibility("default"))) DesktopEngine* kettlewing_desktop_engine_create()
{
    return new GioDesktopEngine();
}
