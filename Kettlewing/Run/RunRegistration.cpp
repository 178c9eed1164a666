/*
 * Fills in the launcher's entry in the tool table with functions that stop it, toggle it and build
 * its pane and card. RunTool::shared() is called only inside those functions, so registering alone
 * doesn't create the launcher.
 */
#include "Kettlewing/Run/RunRegistration.h"

#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Run/RunCard.h"
#include "Kettlewing/Run/RunOptions.h"
#include "Kettlewing/Run/RunTool.h"
#include "KettlewingKit/Core/Wording.h"

void registerRun(ToolRegistry& tools)
{
    ToolRegistration& run = tools.add(ToolID::run);
    run.stop = [](Caddow&) { RunTool::shared().close(); };
    run.run = [](Caddow&) { RunTool::shared().toggle(); };
    run.shortcutHelp = Wording::local(QStringLiteral(
        "Opens Run. Option-Space is Alfred's key too; pick another if it's taken. To use ⌘Space, turn off "
        "Spotlight's shortcut first (System Settings › Keyboard › Keyboard Shortcuts › Spotlight)."));
    run.pane = [](Caddow&) { return new RunOptions(RunTool::shared()); };
    run.card = [](Caddow& caddow) { return new RunCard(caddow); };
}
