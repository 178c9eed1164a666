#include "Platform/Clock.h"
#include "Platform/Linux/FileDefaults.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/LinuxResidentMemory.h"
#include "Platform/Linux/SyslogLog.h"
#include "Platform/Platform.h"

#include <malloc.h>

namespace Platform {
void installLinuxCore()
{
    // Screen stills are megabytes each. glibc raises its mmap threshold after the first large
    // free, so later stills land in the heap and are never given back: a fixed threshold keeps
    // every large block mapped on its own and returned to the system when freed.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    install<SystemLog>(std::make_shared<SyslogLog>());
    install<Defaults>(std::make_shared<FileDefaults>(FileDefaults::standardFile()));
    install<ResidentMemory>(std::make_shared<LinuxResidentMemory>());
}
} // namespace Platform
