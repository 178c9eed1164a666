#include "Kettlewing/Awake/AwakeTool.h"

#include "Kettlewing/Awake/AwakeController.h"
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolTable.h"

void registerAwakeTool(ToolTable& table)
{
    ToolEntries entries;
    entries.stop = [](Caddow& caddow) {
        if (auto* awake = caddow.awake()) awake->stop(QStringLiteral("Awake was switched off"));
    };
    entries.run = [](Caddow& caddow) {
        if (auto* awake = caddow.awake()) awake->toggleFromShortcut();
    };
    table.add(ToolID::awake, std::move(entries));
}
