/*
 * Passes one ToolRegistry through the registration functions of the tools, so a single call fills
 * it for the whole app. What a tool registers is decided inside its own function; only the list
 * and its order are kept here. A new tool needs its header among the includes and its call in the
 * list.
 */
#include "Kettlewing/Awake/AwakeTool.h"
#include "Kettlewing/Coach/CoachTool.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Finder/NewFromTemplate.h"
#include "Kettlewing/Guide/GuideTool.h"
#include "Kettlewing/Hosts/HostsTool.h"
#include "Kettlewing/Journal/JournalTool.h"
#include "Kettlewing/Keyboard/KeyboardTool.h"
#include "Kettlewing/Locksmith/LocksmithTool.h"
#include "Kettlewing/Mirror/MirrorTool.h"
#include "Kettlewing/MouseTools/MouseToolsEntry.h"
#include "Kettlewing/Paste/PasteTool.h"
#include "Kettlewing/Present/ZoomDrawTool.h"
#include "Kettlewing/Print/PrintTool.h"
#include "Kettlewing/Rename/RenamePanel.h"
#include "Kettlewing/Reopen/ReopenTool.h"
#include "Kettlewing/Resize/ResizeTool.h"
#include "Kettlewing/Run/RunRegistration.h"
#include "Kettlewing/Screen/ScreenToolEntries.h"
#include "Kettlewing/Stage/StageRegistration.h"
#include "Kettlewing/Workspaces/WorkspacesTool.h"
#include "Kettlewing/Zones/ZonesTool.h"

// The registry is borrowed by reference and filled in place, with no result to check. There are 23
// calls but 21 tool headers, so a header can declare more than one of these functions.
void registerTools(ToolRegistry& tools)
{
    // One line per tool, in catalogue order.
    registerAwake(tools);
    registerColorPicker(tools);
    registerTextExtractor(tools);
    registerScreenRuler(tools);
    registerGlenrow(tools);
    registerImageResizer(tools);
    registerFileLocksmith(tools);
    registerNewFromTemplate(tools);
    registerPrint(tools);
    registerZones(tools);
    registerWorkspaces(tools);
    registerShortcutGuide(tools);
    registerZoomDraw(tools);
    registerMouseTools(tools);
    registerWindowMirror(tools);
    registerKeyboard(tools);
    registerHostsEditor(tools);
    registerAdvancedPaste(tools);
    registerRun(tools);
    registerFileJournal(tools);
    registerShortcutCoach(tools);
    registerReopenWindow(tools);
    registerStage(tools);
}
