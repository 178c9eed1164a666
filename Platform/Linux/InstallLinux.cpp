#include "Platform/Linux/InstallLinux.h"

namespace Platform {
void installLinuxBackends()
{
    installLinuxCore();
    installLinuxKeys();
    installLinuxAwake();
    installLinuxScreen();
    installLinuxShell();
    installLinuxRegistry();
    installLinuxFiles();
    installLinuxImages();
    installLinuxFeedback();
    installLinuxHosts();
}
} // namespace Platform
