/*
 * Adds the workspaces tool, with its page and menu rows, to a registry.
 */
#pragma once

class ToolRegistry;

void registerWorkspaces(ToolRegistry& tools);
