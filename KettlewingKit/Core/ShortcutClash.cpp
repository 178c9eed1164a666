/*
 * Turns the map from tool to shortcut round into groups of tools per shortcut, then drops groups
 * with fewer than two.
 */
#include "KettlewingKit/Core/ShortcutClash.h"

#include <algorithm>

std::map<Shortcut, std::vector<ToolID>> ShortcutClash::clashes(const std::map<ToolID, Shortcut>& shortcuts)
{
    std::map<Shortcut, std::vector<ToolID>> groups;
    for (const auto& [tool, shortcut] : shortcuts)
        groups[shortcut].push_back(tool);
    std::erase_if(groups, [](const auto& g) { return g.second.size() < 2; });
    // Tools arrive in the map's key order, which need not be raw-value order.
    for (auto& [shortcut, tools] : groups)
        std::sort(tools.begin(), tools.end(), rawValueLess);
    return groups;
}
