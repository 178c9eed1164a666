#include "Kettlewing/Keyboard/KeyboardTool.h"

#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keyboard/KeyboardOptions.h"
#include "Kettlewing/Keyboard/KeyboardTools.h"
#include "Kettlewing/Keys/HotKeyCenter.h"

void registerKeyboard(ToolRegistry& tools)
{
    ToolRegistration& keyboard = tools.add(ToolID::keyboard);
    keyboard.start = [](Caddow&) { KeyboardTools::shared().start(); };
    keyboard.stop = [](Caddow&) { KeyboardTools::shared().stop(); };
    keyboard.shortcutField = false;
    keyboard.pane = [](Caddow& caddow) {
        return new KeyboardOptions(KeyboardTools::shared(), caddow, HotKeyCenter::shared());
    };
}
