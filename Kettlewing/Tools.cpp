#include "Kettlewing/Awake/AwakeTool.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Finder/NewFromTemplate.h"
#include "Kettlewing/Hosts/HostsTool.h"
#include "Kettlewing/Journal/JournalTool.h"
#include "Kettlewing/Keyboard/KeyboardTool.h"
#include "Kettlewing/Locksmith/LocksmithTool.h"
#include "Kettlewing/Print/PrintTool.h"
#include "Kettlewing/Rename/RenamePanel.h"
#include "Kettlewing/Resize/ResizeTool.h"
#include "Kettlewing/Screen/ScreenToolEntries.h"
#include "Kettlewing/ToolsToCome.h"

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
    registerImageResizer(tools);
    registerFileLocksmith(tools);
    registerNewFromTemplate(tools);
    registerPrint(tools);
    registerKeyboard(tools);
    registerHostsEditor(tools);
    registerFileJournal(tools);
}
