/*
 * Fills in the tool's entry in the registry with callbacks that look up PresentTools::shared()
 * when they are called, so registering alone does not create it.
 */
#include "Kettlewing/Present/ZoomDrawTool.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Present/PresentTools.h"
#include "Kettlewing/Present/PresentingRow.h"
#include "Kettlewing/Present/ZoomDrawOptions.h"

void registerZoomDraw(ToolRegistry& tools)
{
    ToolRegistration& zoomDraw = tools.add(ToolID::zoomDraw);
    // The whole set of enabled tools is passed on, because whether the draw key is taken depends
    // on Stage too.
    zoomDraw.start = [](Caddow& caddow) { PresentTools::shared().applyKeys(caddow.enabled()); };
    zoomDraw.stop = [](Caddow&) { PresentTools::shared().stop(); };
    zoomDraw.run = [](Caddow&) { PresentTools::shared().zoom(); };
    zoomDraw.shortcutHelp =
        QStringLiteral("Zooms in around the pointer. Draw and the break timer have their own keys below.");
    zoomDraw.pane = [](Caddow&) { return new ZoomDrawOptions(PresentTools::shared()); };
    zoomDraw.menuItem = [](Caddow& caddow) { return zoomDrawRows(caddow); };
}
