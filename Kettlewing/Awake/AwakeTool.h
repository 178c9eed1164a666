#pragma once

class ToolTable;

// The keep-awake tool's row of the tool table: switching it off stops a running plan with
// "Awake was switched off"; running it (its hot key) toggles Awake. Switching it on starts
// nothing: plans start from the menu card, the hot key or the launch-time resume.
void registerAwakeTool(ToolTable& table);
