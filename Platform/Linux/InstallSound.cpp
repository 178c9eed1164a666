#include "Platform/Linux/CanberraSound.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxSound()
{
    install<Sound>(std::make_shared<CanberraSound>());
}
} // namespace Platform
