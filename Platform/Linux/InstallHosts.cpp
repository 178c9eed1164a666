/*
 * Registers PkexecHostsWriter as the PrivilegedHostsWriter service, built without arguments at
 * install time.
 */
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/PkexecHostsWriter.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxHosts()
{
    install<PrivilegedHostsWriter>(std::make_shared<PkexecHostsWriter>());
}
} // namespace Platform
