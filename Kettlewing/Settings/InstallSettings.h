#pragma once

class Caddow;
class Scenes;
class Updates;

// Puts the settings window and the welcome into the shell's "settings" and "welcome" windows.
// Called once at start-up, after the registry exists.
void installSettings(Scenes& scenes, Updates& updates, Caddow& caddow);
