#pragma once

class ToolTable;

// Fills the rows of the colour picker, the text extractor and the screen ruler: nothing to
// start; stopping ends whichever overlay is open; running opens the tool's overlay.
void registerScreenTools(ToolTable& table);
