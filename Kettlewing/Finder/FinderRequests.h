#pragma once

class FinderTools;
class ToolRegistry;

// Hands every request that passed the Finder tools' checks to the tool registered for it.
void carryOutFinderRequests(FinderTools& finder, const ToolRegistry& tools);
