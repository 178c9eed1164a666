#include "Kettlewing/Awake/AwakeTool.h"
#include "Kettlewing/Coach/CoachTool.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Finder/NewFromTemplate.h"
#include "Kettlewing/Guide/GuideTool.h"
#include "Kettlewing/Hosts/HostsTool.h"
#include "Kettlewing/Journal/JournalTool.h"
#include "Kettlewing/Keyboard/KeyboardTool.h"
#include "Kettlewing/Paste/PasteTool.h"
#include "Kettlewing/Mirror/MirrorTool.h"
#include "Kettlewing/MouseTools/MouseToolsEntry.h"
#include "Kettlewing/Print/PrintTool.h"
#include "Kettlewing/Present/ZoomDrawTool.h"
#include "Kettlewing/Rename/RenamePanel.h"
#include "Kettlewing/Run/RunRegistration.h"
#include "Kettlewing/Reopen/ReopenTool.h"
#include "Kettlewing/Screen/ScreenToolEntries.h"
#include "Kettlewing/Stage/StageRegistration.h"
#include "Kettlewing/ToolsToCome.h"
#include "Kettlewing/Workspaces/WorkspacesTool.h"
#include "Kettlewing/Zones/ZonesTool.h"

void registerTools(ToolRegistry& tools)
{
    // What the tools not built yet already declare; each tool's own line below replaces it.
    registerToolsToCome(tools);

    // One line per tool, in catalogue order.
    registerAwake(tools);
    registerColorPicker(tools);
    registerTextExtractor(tools);
    registerScreenRuler(tools);
    registerGlenrow(tools);
    registerNewFromTemplate(tools);
    registerPrint(tools);
    registerZoomDraw(tools);
    registerShortcutGuide(tools);
    registerZones(tools);
    registerWorkspaces(tools);
    registerMouseTools(tools);
    registerWindowMirror(tools);
    registerKeyboard(tools);
    registerHostsEditor(tools);
    registerRun(tools);
    registerAdvancedPaste(tools);
    registerFileJournal(tools);
    registerShortcutCoach(tools);
    registerReopenWindow(tools);
    registerStage(tools);
}
