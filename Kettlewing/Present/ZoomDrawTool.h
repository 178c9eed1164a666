#pragma once

class ToolRegistry;

// Zoom and draw's row in the tool table: its keys on start, its overlay and break ended on
// stop, zoom as its main action, its settings pane and its rows in the Presenting card.
void registerZoomDraw(ToolRegistry& tools);
