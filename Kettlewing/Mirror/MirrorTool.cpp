/*
 * Enters the window mirror in the tool table; its callbacks ask for Mirrors::shared() only when
 * they run, so the chooser, the options pane, the menu's count line and stop all work on the same
 * list of mirrors.
 */
#include "Kettlewing/Mirror/MirrorTool.h"

#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Mirror/MirrorOptions.h"
#include "Kettlewing/Mirror/Mirrors.h"

void registerWindowMirror(ToolRegistry& tools)
{
    ToolRegistration& mirror = tools.add(ToolID::windowMirror);
    mirror.stop = [](Caddow&) { Mirrors::shared().closeAll(); };
    mirror.run = [](Caddow&) { Mirrors::shared().pick(); };
    mirror.shortcutHelp = QStringLiteral("Opens the window chooser.");
    mirror.pane = [](Caddow&) { return new MirrorOptions(Mirrors::shared()); };
    mirror.menuRow = QStringLiteral("Mirror a Window…");
    mirror.menuRowKeys = QStringLiteral("⌃⌥⌘W");
    mirror.menuItem = [](Caddow&) { return new MirrorCountLine(Mirrors::shared()); };
}
