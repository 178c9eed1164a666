#include "Platform/Linux/InstallLinux.h"

namespace Platform {
void installLinuxShell()
{
}
} // namespace Platform
