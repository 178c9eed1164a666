#pragma once

class ToolRegistry;

// The registrations of the colour picker, the text extractor and the screen ruler: nothing to
// start; stopping ends whichever overlay is open; running opens the tool's overlay; each has a
// row in the panel's Screen card, and the colour picker its latest colours under the rows.
void registerColorPicker(ToolRegistry& tools);
void registerTextExtractor(ToolRegistry& tools);
void registerScreenRuler(ToolRegistry& tools);
