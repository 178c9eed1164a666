#include "Kettlewing/Hosts/HostsTool.h"

#include "Kettlewing/Core/ToolTable.h"
#include "Kettlewing/Hosts/HostsEditor.h"
#include "Kettlewing/Hosts/HostsOptions.h"
#include "Kettlewing/Settings/ToolPanes.h"

void registerHostsEditorTool(ToolTable& table)
{
    ToolEntries entries;
    entries.run = [](Caddow&) { HostsEditor::shared().open(); };
    table.add(ToolID::hostsEditor, std::move(entries));
}

void registerHostsEditorPane(ToolPanes& panes)
{
    panes.add(ToolID::hostsEditor, [](Caddow&) { return new HostsOptions(HostsEditor::shared()); });
}
