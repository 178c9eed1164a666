#pragma once

#include "Platform/ResidentMemory.h"

// glibc's allocator trimmed to what is in use, and the read-only pages of the libraries and
// files dropped from this process's map (see ResidentPages).
class LinuxResidentMemory : public ResidentMemory {
public:
    void giveBack(const QStringList& libraries, const QStringList& mappedFiles) override;
};
