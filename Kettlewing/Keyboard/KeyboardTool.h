#pragma once

class ToolPanes;
class ToolTable;

// The keyboard tool's row of the tool table: starting it sets the key remaps and takes the
// shortcut remaps; stopping gives both back; running it does nothing.
void registerKeyboardTool(ToolTable& table);
// Its options pane on the settings page.
void registerKeyboardPane(ToolPanes& panes);
