#pragma once

class ToolRegistry;

// The Stage's row of the tool table: its draw key while on, open and close from its shortcut
// and the panel, its settings page.
void registerStage(ToolRegistry& tools);
