#pragma once

class ToolTable;

// The File Journal's life-cycle entries: start and stop the watcher, run opens the window.
void registerJournalTool(ToolTable& table);
