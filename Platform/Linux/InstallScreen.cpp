#include "Platform/Linux/InstallLinux.h"

namespace Platform {
void installLinuxScreen()
{
}
} // namespace Platform
