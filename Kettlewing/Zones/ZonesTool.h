/*
 * Declares the call that adds the zones tool to a registry.
 */
#pragma once

class ToolRegistry;

void registerZones(ToolRegistry& tools);
