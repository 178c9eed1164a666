/*
 * Fills in the hosts editor's registration with callbacks that fetch the shared editor only when
 * they run, so the function itself asks nothing of the editor.
 */
#include "Kettlewing/Hosts/HostsTool.h"

#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Hosts/HostsEditor.h"
#include "Kettlewing/Hosts/HostsOptions.h"

void registerHostsEditor(ToolRegistry& tools)
{
    ToolRegistration& hosts = tools.add(ToolID::hostsEditor);
    hosts.run = [](Caddow&) { HostsEditor::shared().open(); };
    hosts.shortcutHelp = QStringLiteral("Opens the Hosts Editor.");
    hosts.pane = [](Caddow&) { return new HostsOptions(HostsEditor::shared()); };
    hosts.menuRow = QStringLiteral("Edit the Hosts File\u2026");
    // The System card shows the clipboard history's shortcut only.
    hosts.menuRowKeys = QString();
}
