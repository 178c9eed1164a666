/*
 * Registers the zones tool as a set of callbacks that act on the one shared Zones, so the running
 * tool, its options and its menu row work on the same state.
 */
#include "Kettlewing/Zones/ZonesTool.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Zones/Zones.h"
#include "Kettlewing/Zones/ZonesMenuRow.h"
#include "Kettlewing/Zones/ZonesOptions.h"

void registerZones(ToolRegistry& tools)
{
    ToolRegistration& zones = tools.add(ToolID::zones);
    zones.start = [](Caddow& caddow) {
        Zones::shared().start();
        Zones::shared().tellDragKey(
            [&caddow](const QString& title, const QString& detail) { caddow.tell(title, detail); });
    };
    zones.stop = [](Caddow&) { Zones::shared().stop(); };
    zones.shortcutField = false;
    // Made without a parent, anew on each call: the caller has to own it.
    zones.pane = [](Caddow&) { return new ZonesOptions(Zones::shared()); };
    zones.menuItem = [](Caddow&) -> QWidget* { return ZonesMenuRow::make(Zones::shared()); };
}
