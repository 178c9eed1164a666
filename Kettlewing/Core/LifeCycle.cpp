#include "Kettlewing/Core/LifeCycle.h"

#include "Kettlewing/Awake/AwakeController.h"
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolTable.h"

#include <set>

void registerLifeCycle(ToolTable& table)
{
    table.add(ToolID::awake, {
                                 {},
                                 [](Caddow& c) { c.awake()->stop(QStringLiteral("Awake was switched off")); },
                                 [](Caddow& c) { c.awake()->toggleFromShortcut(); },
                             });
}

void stopToolsForQuit(Caddow& caddow)
{
    const std::set<ToolID> on = caddow.enabled();
    for (ToolID tool : on) {
        // Awake's stop entry would forget the running plan; quitting must not.
        if (tool != ToolID::awake)
            caddow.stopTool(tool);
    }
    // Awake's assertion (a logind inhibitor descriptor and a screen-saver cookie on the
    // session bus) is given back by the system as the process ends.
}
