#pragma once

class Caddow;
class ToolTable;

// Fills the tool table's start, stop and run entries of the tools the app has so far; each
// tool that arrives adds its own row here.
void registerLifeCycle(ToolTable& table);

// Quitting: stops every tool that is on and lets go of what it holds. Awake keeps its stored
// plan, so the next launch resumes it.
void stopToolsForQuit(Caddow& caddow);
