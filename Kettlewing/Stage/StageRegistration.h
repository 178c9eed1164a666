#pragma once

class PresentingRow;
class StageController;
class ToolRegistry;

// The Stage's row of the tool table: its draw key while on, open and close from its shortcut
// and the panel, its settings page.
void registerStage(ToolRegistry& tools);

// Stage's row in the panel's Presenting card: "Close Stage" while the Stage is open, else
// "Open Stage", with the default keys as a reminder; a click closes or opens it.
PresentingRow* stageMenuRow(StageController& stage);
