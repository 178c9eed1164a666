#pragma once

class AwakeController;
class ToolRegistry;
class TrayLook;

// The keep-awake tool's registration. At launch the controller is built, which resumes a stored
// plan, and the tray shows while a plan runs. Switching the tool off stops a running plan with
// "Awake was switched off"; running it (its hot key) toggles Awake; switching it on starts
// nothing (plans start from the card, the hot key or the launch-time resume). Quitting leaves
// the plan stored, so the next launch resumes it.
void registerAwake(ToolRegistry& tools);

// Keeps the tray's look for Awake in step with the controller: the filled cup while a plan runs.
void showAwakeInTray(AwakeController& awake, TrayLook& tray);
