/*
 * Registers one shared LazySound as the app's Sound on Linux.
 */
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/LazySound.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxSound()
{
    install<Sound>(std::make_shared<LazySound>());
}
} // namespace Platform
