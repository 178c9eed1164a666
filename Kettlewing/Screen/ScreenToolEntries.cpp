/*
 * Registers the colour picker, the text extractor and the ruler by filling in callbacks and menu
 * texts for each. The callbacks fetch the shared ScreenTools only when they are called, so
 * registering opens no overlay and builds no pane.
 */
#include "Kettlewing/Screen/ScreenToolEntries.h"

#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Screen/ColorPickerOptions.h"
#include "Kettlewing/Screen/ColorSwatches.h"
#include "Kettlewing/Screen/Overlay.h"
#include "Kettlewing/Screen/ScreenRulerOptions.h"
#include "Kettlewing/Screen/ScreenTools.h"
#include "Kettlewing/Screen/TextExtractorOptions.h"

namespace {
// One overlay serves every screen tool, so stopping any of them ends whichever is open.
void endOverlay(Caddow&)
{
    // With no overlay open, stopping a tool does nothing.
    if (Overlay* overlay = Overlay::current()) overlay->end();
}
} // namespace

void registerColorPicker(ToolRegistry& tools)
{
    // Held by reference, so the assignments below reach the object that add returned; a plain
    // value would fill in a copy.
    ToolRegistration& picker = tools.add(ToolID::colorPicker);
    picker.stop = endOverlay;
    picker.run = [](Caddow&) { ScreenTools::shared().pickColor(); };
    picker.shortcutHelp = QStringLiteral("Opens the picker over every display. Click a color to copy it.");
    // The pane is made without a parent, so the caller has to take ownership of it.
    picker.pane = [](Caddow&) { return new ColorPickerOptions(ScreenTools::shared()); };
    picker.menuRow = QStringLiteral("Pick a Color");
    picker.menuItem = [](Caddow&) { return new ColorSwatches(ScreenTools::shared()); };
    // The recent colours come after all three rows.
    picker.menuItemLast = true;
}

void registerTextExtractor(ToolRegistry& tools)
{
    ToolRegistration& extractor = tools.add(ToolID::textExtractor);
    // This also closes a picker or ruler that is open.
    extractor.stop = endOverlay;
    extractor.run = [](Caddow&) { ScreenTools::shared().extractText(); };
    extractor.shortcutHelp = QStringLiteral("Dims the screen. Drag a box over the text you want.");
    extractor.pane = [](Caddow&) { return new TextExtractorOptions(ScreenTools::shared()); };
    extractor.menuRow = QStringLiteral("Copy Text from the Screen");
}

void registerScreenRuler(ToolRegistry& tools)
{
    ToolRegistration& ruler = tools.add(ToolID::screenRuler);
    ruler.stop = endOverlay;
    ruler.run = [](Caddow&) { ScreenTools::shared().measure(); };
    ruler.shortcutHelp = QStringLiteral("Opens the ruler over every display. Esc puts it away.");
    // The pane works on the same object that run calls, so both see one mode and one tolerance.
    ruler.pane = [](Caddow&) { return new ScreenRulerOptions(ScreenTools::shared()); };
    ruler.menuRow = QStringLiteral("Measure the Screen");
}
