#pragma once

class ToolRegistry;

// The hosts editor's registration: running it (its hot key, its row, the launcher) loads the
// hosts file and opens an editor window; its options pane opens the editor and the backups.
// Starting and stopping do nothing.
void registerHostsEditor(ToolRegistry& tools);
