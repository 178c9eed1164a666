/*
 * Hooks the reopen tool into the registry: its callbacks look up the shared ReopenWindows when
 * they run, not at registration, so the shortcut, the pane and the menu row all work on one list.
 */
#include "Kettlewing/Reopen/ReopenTool.h"

#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Reopen/ReopenViews.h"
#include "Kettlewing/Reopen/ReopenWindows.h"

void registerReopenWindow(ToolRegistry& tools)
{
    ToolRegistration& reopen = tools.add(ToolID::reopenWindow);
    reopen.start = [](Caddow&) { ReopenWindows::shared().start(); };
    reopen.stop = [](Caddow&) { ReopenWindows::shared().stop(); };
    reopen.run = [](Caddow&) { ReopenWindows::shared().reopen(); };
    reopen.shortcutHelp =
        QStringLiteral("Brings back the last window you closed; press again for the one before.");
    reopen.pane = [](Caddow&) { return new ReopenOptions(ReopenWindows::shared()); };
    reopen.menuItem = [](Caddow& caddow) { return new ReopenMenuRows(ReopenWindows::shared(), caddow); };
}
