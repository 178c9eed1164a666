#include "Platform/Linux/LinuxResidentMemory.h"

#include "Platform/Linux/ResidentPages.h"

#include <malloc.h>

namespace {
std::set<std::string> names(const QStringList& list)
{
    std::set<std::string> set;
    for (const QString& name : list)
        set.insert(name.toStdString());
    return set;
}
} // namespace

void LinuxResidentMemory::giveBack(const QStringList& libraries, const QStringList& mappedFiles)
{
    if (!libraries.isEmpty()) ResidentPages::release(ResidentPages::loadedStartingWith(names(libraries)));
    if (!mappedFiles.isEmpty()) ResidentPages::releaseMappedFiles(names(mappedFiles));
    // Of the program's own code, an app at rest runs next to nothing.
    ResidentPages::releaseProgram();
    // Blocks freed on any thread, the pool's included, go back from every arena.
    ::malloc_trim(0);
}
