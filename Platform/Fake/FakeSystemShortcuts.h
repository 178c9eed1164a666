/*
 * Serves two lists a test fills in and counts reads of the first; windowKeys() leaves the count
 * alone.
 */
#pragma once

#include "Platform/SystemShortcuts.h"

// The desktop's shortcuts as the test sets them.
class FakeSystemShortcuts : public SystemShortcuts {
public:
    std::vector<SystemShortcut> shortcuts() const override
    {
        ++reads;
        return list;
    }

    std::vector<SystemShortcut> windowKeys() const override { return windowList; }

    std::vector<SystemShortcut> list;
    std::vector<SystemShortcut> windowList;
    // Mutable because the const shortcuts() increments it.
    mutable int reads = 0;
};
