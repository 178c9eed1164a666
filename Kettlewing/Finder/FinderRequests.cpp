/*
 * Connects accepted requests to their tool's finderRequest callback; a tool without one ignores
 * them.
 */
#include "Kettlewing/Finder/FinderRequests.h"

#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Finder/FinderTools.h"

void carryOutFinderRequests(FinderTools& finder, const ToolRegistry& tools)
{
    // tools is captured by reference and must outlive finder.
    QObject::connect(&finder, &FinderTools::accepted, &finder,
                     [&tools](ToolID tool, const FinderRequest& request) {
                         if (const auto& carryOut = tools[tool].finderRequest) carryOut(request);
                     });
}
