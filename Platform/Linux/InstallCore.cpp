#include "Platform/Linux/InstallLinux.h"

#include "Platform/Clock.h"
#include "Platform/Linux/FileDefaults.h"
#include "Platform/Linux/SyslogLog.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxCore()
{
    install<SystemLog>(std::make_shared<SyslogLog>());
    install<Defaults>(std::make_shared<FileDefaults>(FileDefaults::standardFile()));
}
} // namespace Platform
