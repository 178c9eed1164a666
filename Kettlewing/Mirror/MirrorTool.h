#pragma once

class ToolRegistry;

// The window mirror's row of the tool table.
void registerWindowMirror(ToolRegistry& tools);
