#include "Platform/Linux/InstallLinux.h"

namespace Platform {
void installLinuxKeys()
{
}
} // namespace Platform
