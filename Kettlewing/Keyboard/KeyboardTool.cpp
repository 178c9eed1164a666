#include "Kettlewing/Keyboard/KeyboardTool.h"

#include "Kettlewing/Core/ToolTable.h"
#include "Kettlewing/Keyboard/KeyboardOptions.h"
#include "Kettlewing/Keyboard/KeyboardTools.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Settings/ToolPanes.h"

void registerKeyboardTool(ToolTable& table)
{
    ToolEntries entries;
    entries.start = [](Caddow&) { KeyboardTools::shared().start(); };
    entries.stop = [](Caddow&) { KeyboardTools::shared().stop(); };
    table.add(ToolID::keyboard, std::move(entries));
}

void registerKeyboardPane(ToolPanes& panes)
{
    panes.add(ToolID::keyboard, [](Caddow& caddow) {
        return new KeyboardOptions(KeyboardTools::shared(), caddow, HotKeyCenter::shared());
    });
}
