#pragma once

#include "KettlewingKit/Core/Shortcut.h"
#include "KettlewingKit/Core/ToolID.h"

#include <map>
#include <vector>

// Finds tools that were given the same shortcut.
class ShortcutClash {
public:
    // Every shortcut held by two or more tools, with those tools sorted by raw value (code-point
    // order). Empty when no two tools share a shortcut.
    static std::map<Shortcut, std::vector<ToolID>> clashes(const std::map<ToolID, Shortcut>& shortcuts);
};
