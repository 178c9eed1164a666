#pragma once

class ToolRegistry;

// The registrations of the tools still to come: their shortcut help, whether they take a
// shortcut, and the file-manager actions they carry out. A tool that lands registers in its
// own folder, which replaces its entry here; the entry can then go.
void registerToolsToCome(ToolRegistry& tools);
