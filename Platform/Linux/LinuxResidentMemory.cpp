#include "Platform/Linux/LinuxResidentMemory.h"

#include "Platform/Linux/ResidentPages.h"

#include <malloc.h>

void LinuxResidentMemory::giveBack(const QStringList& libraries)
{
    std::set<std::string> prefixes;
    for (const QString& library : libraries)
        prefixes.insert(library.toStdString());
    if (!prefixes.empty()) ResidentPages::release(ResidentPages::loadedStartingWith(prefixes));
    // Blocks freed on any thread, the pool's included, go back from every arena.
    ::malloc_trim(0);
}
