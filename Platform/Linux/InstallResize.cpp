/*
 * Registers the image resizer as two layers: callers get BmpReadingResizer, which holds a
 * LazyImageResizer inside.
 */
#include "Platform/Linux/BmpReadingResizer.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/LazyImageResizer.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxResize()
{
    install<ImageResizer>(std::make_shared<BmpReadingResizer>(std::make_shared<LazyImageResizer>()));
}
} // namespace Platform
