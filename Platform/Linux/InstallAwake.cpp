#include "Platform/Linux/InstallLinux.h"

namespace Platform {
void installLinuxAwake()
{
}
} // namespace Platform
