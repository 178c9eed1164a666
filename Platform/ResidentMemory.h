#pragma once

#include <QStringList>
#include <memory>

// The process's own resident memory. After a burst of work (a run of overlays) the app hands
// back what the work left resident and an app at rest does not use: the allocator's free
// blocks, and the code and constant data of libraries only that work ran, which come back from
// the page cache at their next use.
class ResidentMemory {
public:
    virtual ~ResidentMemory() = default;
    // `libraries`: the start of each library's file name ("libharfbuzz.so"). Libraries not
    // loaded are passed over.
    virtual void giveBack(const QStringList& libraries) = 0;

    static std::shared_ptr<ResidentMemory> unavailable();
};
