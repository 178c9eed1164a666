/*
 * Fills in the File Journal's registration with callbacks that all go to the one shared
 * FileJournalTool, so starting, stopping, the window, the settings page and the undo row act on
 * the same journal.
 */
#include "Kettlewing/Journal/JournalTool.h"

#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Journal/FileJournalTool.h"
#include "Kettlewing/Journal/JournalOptions.h"
#include "Kettlewing/Journal/JournalUndoRow.h"

void registerFileJournal(ToolRegistry& tools)
{
    ToolRegistration& journal = tools.add(ToolID::fileJournal);
    journal.start = [](Caddow&) { FileJournalTool::shared().start(); };
    journal.stop = [](Caddow&) { FileJournalTool::shared().stop(); };
    journal.run = [](Caddow&) { FileJournalTool::shared().openWindow(); };
    journal.shortcutHelp = QStringLiteral("Opens the File Journal.");
    // A new page is made on each call, without a parent.
    journal.pane = [](Caddow&) { return new JournalOptions(FileJournalTool::shared()); };
    journal.menuRow = QStringLiteral("File Journal…");
    journal.menuItem = [](Caddow&) { return new JournalUndoRow(FileJournalTool::shared()); };
}
