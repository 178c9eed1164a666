#pragma once

class Caddow;

// Quitting: stops every tool that is on through its stop entry and lets go of what it holds.
// Awake keeps its stored plan, so the next launch resumes it.
void stopToolsForQuit(Caddow& caddow);
