#pragma once

class ToolRegistry;

// The shortcut coach's registration: start, stop, its pane and its tip row.
void registerShortcutCoach(ToolRegistry& tools);
