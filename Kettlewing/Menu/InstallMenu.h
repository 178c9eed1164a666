#pragma once

class Caddow;
class Scenes;

// Puts the menu into the shell: the card column in the panel and the tray icon's look and
// start-up jobs. Called once at start-up, after the registry exists.
void installMenu(Scenes& scenes, Caddow& caddow);
