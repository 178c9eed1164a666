/*
 * Fills in registry entries for eleven tools: eight get a sentence of shortcut help and three are
 * marked as taking no shortcut. Both helpers go through ToolRegistry::add and set one field on
 * what it returns, leaving the other fields as add gave them.
 */
#include "Kettlewing/ToolsToCome.h"

#include "Kettlewing/Core/ToolRegistry.h"
#include "KettlewingKit/Core/Wording.h"

namespace {
void help(ToolRegistry& tools, ToolID tool, const QString& text)
{
    tools.add(tool).shortcutHelp = text;
}

// Used instead of help(), never with it for the same tool, since a tool without a shortcut field
// has nothing to explain.
void noShortcut(ToolRegistry& tools, ToolID tool)
{
    tools.add(tool).shortcutField = false;
}
} // namespace

void registerToolsToCome(ToolRegistry& tools)
{
    noShortcut(tools, ToolID::zones);
    noShortcut(tools, ToolID::workspaces);
    help(tools, ToolID::shortcutGuide, QStringLiteral("Shows or hides the front app's shortcuts."));
    help(tools, ToolID::zoomDraw,
         QStringLiteral("Zooms in around the pointer. Draw and the break timer have their own keys below."));
    help(tools, ToolID::mouseTools,
         QStringLiteral(
             "Shows where the pointer is. Click highlighting and crosshairs have their own keys below."));
    help(tools, ToolID::windowMirror, QStringLiteral("Opens the window chooser."));
    help(tools, ToolID::advancedPaste, QStringLiteral("Opens the clipboard history near the pointer."));
    // Names Mac keys and settings, and is the one text here passed through Wording::local before
    // it is stored.
    help(tools, ToolID::run,
         Wording::local(QStringLiteral(
             "Opens Run. Option-Space is Alfred's key too; pick another if it's taken. To use ⌘Space, "
             "turn off Spotlight's shortcut first (System Settings › Keyboard › Keyboard Shortcuts › "
             "Spotlight).")));
    noShortcut(tools, ToolID::shortcutCoach);
    help(tools, ToolID::reopenWindow,
         QStringLiteral("Brings back the last window you closed; press again for the one before."));
    help(tools, ToolID::stage,
         QStringLiteral("Opens or closes Stage. While Stage is on, ⌃⌥⌘D switches between drawing and letting "
                        "clicks through."));
}
