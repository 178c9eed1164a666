/*
 * Hooks the shortcut coach into the tool registry: the stored functions reach the one shared coach
 * when they are called, so registering builds no coach, and the pane and the tip row are made new
 * at each call.
 */
#include "Kettlewing/Coach/CoachTool.h"

#include "Kettlewing/Coach/CoachViews.h"
#include "Kettlewing/Coach/ShortcutCoach.h"
#include "Kettlewing/Core/ToolRegistry.h"

void registerShortcutCoach(ToolRegistry& tools)
{
    ToolRegistration& coach = tools.add(ToolID::shortcutCoach);
    coach.shortcutField = false;
    coach.start = [](Caddow&) { ShortcutCoach::shared().start(); };
    coach.stop = [](Caddow&) { ShortcutCoach::shared().stop(); };
    coach.pane = [](Caddow&) { return new CoachOptions(ShortcutCoach::shared()); };
    coach.menuItem = [](Caddow&) { return new CoachTipRow(ShortcutCoach::shared()); };
    // The tip closes the Windows card, below the guide and reopen rows.
    coach.menuLast = true;
}
