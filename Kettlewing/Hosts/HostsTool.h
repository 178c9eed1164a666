#pragma once

class ToolPanes;
class ToolTable;

// The hosts editor's row of the tool table: running it (its hot key, the launcher) loads the
// hosts file and opens an editor window. Starting and stopping do nothing.
void registerHostsEditorTool(ToolTable& table);
// Its options pane on the settings page.
void registerHostsEditorPane(ToolPanes& panes);
