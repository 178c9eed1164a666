#pragma once

class ToolRegistry;

// The keyboard tool's registration: starting it sets the key remaps and takes the shortcut
// remaps; stopping gives both back; it has no action and no shortcut of its own. Its options
// pane edits both lists.
void registerKeyboard(ToolRegistry& tools);
