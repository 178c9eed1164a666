#pragma once

class ToolRegistry;

// The reopen tool's registration: start, stop, reopen the newest, its pane and its row.
void registerReopenWindow(ToolRegistry& tools);
