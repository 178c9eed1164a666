#pragma once

#include <QString>
#include <cstddef>

class ToolRegistry;

// The keyboard tool's registration: starting it sets the key remaps and takes the shortcut
// remaps; stopping gives both back; it has no action and no shortcut of its own. Its options
// pane edits both lists; in the System card it says how many of each there are.
void registerKeyboard(ToolRegistry& tools);

// "1 key and 2 shortcuts remapped."
QString keyboardRemapLine(size_t keys, size_t shortcuts);
