/*
 * Runs the quit entry of each enabled tool.
 */
#include "Kettlewing/Core/LifeCycle.h"

#include "Kettlewing/Core/Caddow.h"

#include <set>

void stopToolsForQuit(Caddow& caddow)
{
    // A copy, so an entry that switches tools cannot invalidate the loop.
    const std::set<ToolID> on = caddow.enabled();
    for (ToolID tool : on)
        caddow.quitTool(tool);
}
