/*
 * Registers QtImageDecoder as the ImageDecoder service that callers get by interface.
 */
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/QtImageDecoder.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxImages()
{
    install<ImageDecoder>(std::make_shared<QtImageDecoder>());
}
} // namespace Platform
