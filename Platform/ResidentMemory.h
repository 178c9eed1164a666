#pragma once

#include <QStringList>
#include <memory>

// The process's own resident memory. After a burst of work (start-up, a run of overlays) the
// app hands back what the work left resident and an app at rest does not use: the allocator's
// free blocks, the program's own code and constant data, and those of libraries only that work
// ran and the pages of files it read, which come back from the page cache at their next use.
class ResidentMemory {
public:
    virtual ~ResidentMemory() = default;
    // `libraries`: the start of each library's file name ("libharfbuzz.so"); `mappedFiles`:
    // the end of the names of data files read through a mapping (".ttf"). What is not loaded
    // or mapped is passed over.
    virtual void giveBack(const QStringList& libraries = {}, const QStringList& mappedFiles = {}) = 0;

    static std::shared_ptr<ResidentMemory> unavailable();
};
