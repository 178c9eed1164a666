#pragma once

#include "KettlewingKit/Core/ToolID.h"

#include <array>
#include <functional>

class Caddow;

// What the registry calls for one tool. An entry left empty does nothing.
struct ToolEntries {
    // When the tool is switched on (also when it already was) and at launch when it is on.
    std::function<void(Caddow&)> start;
    // When the tool is switched off (also when it already was).
    std::function<void(Caddow&)> stop;
    // The tool's main action: its hot key and the launcher's tool actions. Does not depend on
    // whether the tool is on.
    std::function<void(Caddow&)> run;
};

// The one table of what each tool does when it starts, stops and runs. Each tool fills its
// row once, from its own folder, through a function listed in registerTools() (ToolTable.cpp).
class ToolTable {
public:
    // An empty table; tests fill their own.
    ToolTable() = default;

    // The app's table, filled by registerTools() on first use.
    static ToolTable& shared();

    // Sets the tool's entries, replacing any it had.
    void add(ToolID tool, ToolEntries entries) { m_rows[size_t(toolIndex(tool))] = std::move(entries); }
    const ToolEntries& entries(ToolID tool) const { return m_rows[size_t(toolIndex(tool))]; }

private:
    std::array<ToolEntries, toolCount> m_rows;
};

// Fills the table with every tool's entries: one line per tool, each calling a function in
// the tool's own folder (for example `registerAwakeTool(table)`).
void registerTools(ToolTable& table);
