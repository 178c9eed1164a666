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

    std::vector<SystemShortcut> list;
    mutable int reads = 0;
};
