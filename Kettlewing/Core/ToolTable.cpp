#include "Kettlewing/Core/ToolTable.h"

#include "Kettlewing/Awake/AwakeTool.h"
#include "Kettlewing/Journal/JournalTool.h"
#include "Kettlewing/Screen/ScreenToolEntries.h"

ToolTable& ToolTable::shared()
{
    static ToolTable* table = [] {
        auto* t = new ToolTable;
        registerTools(*t);
        return t;
    }();
    return *table;
}

void registerTools(ToolTable& table)
{
    // One line per tool, in catalogue order, as each tool's folder provides its entries.
    registerAwakeTool(table);
    registerScreenTools(table);
    registerJournalTool(table);
}
