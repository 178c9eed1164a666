#include "Kettlewing/ToolsToCome.h"

#include "Kettlewing/Core/ToolRegistry.h"

namespace {
void help(ToolRegistry& tools, ToolID tool, const QString& text)
{
    tools.add(tool).shortcutHelp = text;
}

void noShortcut(ToolRegistry& tools, ToolID tool)
{
    tools.add(tool).shortcutField = false;
}

void finder(ToolRegistry& tools, ToolID tool, const QStringList& actions)
{
    ToolRegistration& r = tools.add(tool);
    r.shortcutField = false;
    r.finderActions = actions;
}
} // namespace

void registerToolsToCome(ToolRegistry& tools)
{
    finder(tools, ToolID::imageResizer, {QStringLiteral("resize")});
    finder(tools, ToolID::fileLocksmith, {QStringLiteral("locksmith")});
}
