#include "Kettlewing/Journal/JournalTool.h"

#include "Kettlewing/Core/ToolTable.h"
#include "Kettlewing/Journal/FileJournalTool.h"

void registerJournalTool(ToolTable& table)
{
    ToolEntries entries;
    entries.start = [](Caddow&) { FileJournalTool::shared().start(); };
    entries.stop = [](Caddow&) { FileJournalTool::shared().stop(); };
    entries.run = [](Caddow&) { FileJournalTool::shared().openWindow(); };
    table.add(ToolID::fileJournal, std::move(entries));
}
