#include "Kettlewing/Paste/PasteTool.h"

#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Paste/AdvancedPaste.h"
#include "Kettlewing/Paste/PasteOptions.h"
#include "Platform/Platform.h"
#include "Platform/ShortcutRemapper.h"

void registerAdvancedPaste(ToolRegistry& tools)
{
    ToolRegistration& paste = tools.add(ToolID::advancedPaste);
    paste.start = [](Caddow&) { AdvancedPaste::shared().start(); };
    paste.stop = [](Caddow&) { AdvancedPaste::shared().stop(); };
    paste.run = [](Caddow&) { AdvancedPaste::shared().showPicker(); };
    // Typing is what the tool needs the permission for; where the desktop asks the user before
    // keys go (GNOME, KDE Plasma on Wayland), its question stands in for the grant.
    paste.doesWithout = [](Permission permission) {
        const auto keys = Platform::shared<ShortcutRemapper>();
        return permission == Permission::accessibility && keys && keys->desktopDecides();
    };
    paste.shortcutHelp = QStringLiteral("Opens the clipboard history near the pointer.");
    paste.pane = [](Caddow&) { return new PasteOptions(AdvancedPaste::shared()); };
    paste.menuRow = QStringLiteral("Paste from History\u2026");
    paste.menuFirst = true;
}
