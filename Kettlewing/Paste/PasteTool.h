#pragma once

class ToolRegistry;

// Advanced Paste's registration: starting it watches the clipboard, stopping it stops that and
// closes the picker, running it (its hot key, its row in the System card, the launcher) opens or
// closes the picker. Its options pane sets the history's size, pauses and clears it.
void registerAdvancedPaste(ToolRegistry& tools);
