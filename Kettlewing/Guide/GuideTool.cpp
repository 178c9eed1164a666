#include "Kettlewing/Guide/GuideTool.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Guide/GuideOptions.h"
#include "Kettlewing/Guide/ShortcutGuide.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Platform.h"

#include <QPointer>

void registerShortcutGuide(ToolRegistry& tools)
{
    ToolRegistration& guide = tools.add(ToolID::shortcutGuide);
    guide.start = [](Caddow&) { ShortcutGuide::shared().start(); };
    guide.stop = [](Caddow&) { ShortcutGuide::shared().stop(); };
    guide.run = [](Caddow&) { ShortcutGuide::shared().toggle(); };
    guide.shortcutHelp = QStringLiteral("Shows or hides the front app's shortcuts.");
    guide.pane = [](Caddow& caddow) {
        QPointer<Caddow> c(&caddow);
        return new GuideOptions(ShortcutGuide::shared(), [c] {
            if (c && !c->isGranted(Permission::inputMonitoring))
                Platform::get<PermissionProbe>().request(Permission::inputMonitoring);
        });
    };
    guide.menuItem = [](Caddow&) { return new GuideMenuRow(ShortcutGuide::shared()); };
}
