#include "Kettlewing/Core/LifeCycle.h"

#include "Kettlewing/Core/Caddow.h"

#include <set>

void stopToolsForQuit(Caddow& caddow)
{
    const std::set<ToolID> on = caddow.enabled();
    for (ToolID tool : on) {
        // Awake's stop entry would forget the running plan; quitting must not.
        if (tool != ToolID::awake) caddow.stopTool(tool);
    }
    // Awake's assertion (a logind inhibitor descriptor and a screen-saver cookie on the
    // session bus) is given back by the system as the process ends.
}
