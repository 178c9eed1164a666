#pragma once

class ToolRegistry;

// The shortcut guide's registration: start, stop, show or hide, its pane and its row.
void registerShortcutGuide(ToolRegistry& tools);
