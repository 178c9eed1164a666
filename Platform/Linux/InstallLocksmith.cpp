/*
 * Registers ProcfsProcessTable as the ProcessTable service that callers get by interface.
 */
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/ProcfsProcessTable.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxLocksmith()
{
    install<ProcessTable>(std::make_shared<ProcfsProcessTable>());
}
} // namespace Platform
