#include "Kettlewing/Paste/PasteTool.h"

#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Paste/AdvancedPaste.h"
#include "Kettlewing/Paste/PasteOptions.h"

void registerAdvancedPaste(ToolRegistry& tools)
{
    ToolRegistration& paste = tools.add(ToolID::advancedPaste);
    paste.start = [](Caddow&) { AdvancedPaste::shared().start(); };
    paste.stop = [](Caddow&) { AdvancedPaste::shared().stop(); };
    paste.run = [](Caddow&) { AdvancedPaste::shared().showPicker(); };
    paste.shortcutHelp = QStringLiteral("Opens the clipboard history near the pointer.");
    paste.pane = [](Caddow&) { return new PasteOptions(AdvancedPaste::shared()); };
    paste.menuRow = QStringLiteral("Paste from History\u2026");
    paste.menuFirst = true;
}
