#pragma once

#include "Platform/ResidentMemory.h"

#include <QList>
#include <algorithm>

// Keeps the libraries and files of every hand-back, in order.
class FakeResidentMemory : public ResidentMemory {
public:
    void giveBack(const QStringList& libraries, const QStringList& mappedFiles) override
    {
        calls.append(libraries);
        files.append(mappedFiles);
    }

    // The hand-backs that named libraries (the others only trim the allocator).
    qsizetype withLibraries() const
    {
        return std::count_if(calls.begin(), calls.end(), [](const QStringList& l) { return !l.isEmpty(); });
    }

    QList<QStringList> calls;
    QList<QStringList> files;
};
