#pragma once

class ToolRegistry;

// The launcher's row in the tool table: its entries, options pane and panel card.
void registerRun(ToolRegistry& tools);
