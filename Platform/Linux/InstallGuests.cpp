/*
 * Registers InterfaceAddress as the LocalAddress service that the rest of the program asks for.
 */
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/InterfaceAddress.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxGuests()
{
    install<LocalAddress>(std::make_shared<InterfaceAddress>());
}
} // namespace Platform
