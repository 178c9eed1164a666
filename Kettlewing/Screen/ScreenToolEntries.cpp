#include "Kettlewing/Screen/ScreenToolEntries.h"

#include "Kettlewing/Core/ToolTable.h"
#include "Kettlewing/Screen/Overlay.h"
#include "Kettlewing/Screen/ScreenTools.h"

namespace {
// One overlay serves every screen tool, so stopping any of them ends whichever is open.
void endOverlay(Caddow&)
{
    if (Overlay* overlay = Overlay::current())
        overlay->end();
}
} // namespace

void registerScreenTools(ToolTable& table)
{
    table.add(ToolID::colorPicker, {{}, endOverlay, [](Caddow&) { ScreenTools::shared().pickColor(); }});
    table.add(ToolID::textExtractor, {{}, endOverlay, [](Caddow&) { ScreenTools::shared().extractText(); }});
    table.add(ToolID::screenRuler, {{}, endOverlay, [](Caddow&) { ScreenTools::shared().measure(); }});
}
