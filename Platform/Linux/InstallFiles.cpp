/*
 * Registers the Linux backends for file operations, the trash and file events, so callers reach
 * them through their platform-neutral interfaces.
 */
#include "Platform/Linux/FreedesktopTrash.h"
#include "Platform/Linux/InotifyFileEvents.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxFiles()
{
    install<FileOperations>(std::make_shared<LinuxFileOperations>());
    install<Trash>(std::make_shared<FreedesktopTrash>());
    install<FileEvents>(std::make_shared<InotifyFileEvents>());
}
} // namespace Platform
