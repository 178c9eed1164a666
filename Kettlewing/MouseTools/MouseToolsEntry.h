#pragma once

class ToolRegistry;

// The mouse tools' row of the tool table.
void registerMouseTools(ToolRegistry& tools);
