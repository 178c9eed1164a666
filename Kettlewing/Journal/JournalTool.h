#pragma once

class ToolRegistry;

// The File Journal's row of the tool table: start and stop the watcher, run opens the window,
// its settings pane, and its rows in the panel's Finder card ("File Journal…" and the undo of
// the newest change).
void registerFileJournal(ToolRegistry& tools);
