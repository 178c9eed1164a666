#include "Kettlewing/Workspaces/WorkspacesTool.h"

#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Workspaces/WorkspaceMenuRows.h"
#include "Kettlewing/Workspaces/Workspaces.h"
#include "Kettlewing/Workspaces/WorkspacesOptions.h"

void registerWorkspaces(ToolRegistry& tools)
{
    // No start, stop or run: the tool acts only from its page and the Windows card.
    ToolRegistration& spaces = tools.add(ToolID::workspaces);
    spaces.shortcutField = false;
    spaces.pane = [](Caddow&) { return new WorkspacesOptions(Workspaces::shared()); };
    spaces.menuItem = [](Caddow&) { return new WorkspaceMenuRows(Workspaces::shared()); };
}
