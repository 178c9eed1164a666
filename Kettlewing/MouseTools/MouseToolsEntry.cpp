/*
 * Fills in the mouse tools' entry with callbacks that all go to the one shared MouseTools, so the
 * card, the options and the keys act on the same state. Registering doesn't make that object; the
 * first callback to need it does.
 */
#include "Kettlewing/MouseTools/MouseToolsEntry.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/MouseTools/MouseMenuRows.h"
#include "Kettlewing/MouseTools/MouseTools.h"
#include "Kettlewing/MouseTools/MouseToolsOptions.h"

void registerMouseTools(ToolRegistry& tools)
{
    ToolRegistration& mouse = tools.add(ToolID::mouseTools);
    mouse.start = [](Caddow& caddow) { MouseTools::shared().applyKeys(caddow); };
    mouse.stop = [](Caddow&) {
        // stopAll() ends the overlays but leaves the extra keys, so they are dropped separately; a
        // key press could otherwise switch one on again.
        MouseTools::shared().stopAll();
        HotKeyCenter::shared().unregisterExtras(QStringLiteral("mouse"));
    };
    mouse.run = [](Caddow&) { MouseTools::shared().findPointer(); };
    mouse.shortcutHelp = QStringLiteral(
        "Shows where the pointer is. Click highlighting and crosshairs have their own keys below.");
    mouse.pane = [](Caddow&) { return new MouseToolsOptions(MouseTools::shared()); };
    mouse.menuRow = QStringLiteral("Find the Pointer");
    mouse.menuRowSymbol = QStringLiteral("scope");
    // The Presenting card reminds of the default keys, whatever the user recorded.
    mouse.menuRowKeys = QStringLiteral("⌃⌥⌘P");
    mouse.menuItem = [](Caddow&) { return new MouseMenuRows(MouseTools::shared()); };
}
