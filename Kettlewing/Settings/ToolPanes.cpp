/*
 * Keeps a table from each tool to a function that makes its options pane. The first call of
 * shared() fills it through registerToolPanes(), and make() runs the tool's function to get a new
 * widget.
 */
#include "Kettlewing/Settings/ToolPanes.h"

#include "Kettlewing/Awake/AwakeOptions.h"
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Journal/FileJournalTool.h"
#include "Kettlewing/Journal/JournalOptions.h"
#include "Kettlewing/Screen/ColorPickerOptions.h"
#include "Kettlewing/Screen/ScreenRulerOptions.h"
#include "Kettlewing/Screen/ScreenTools.h"
#include "Kettlewing/Screen/TextExtractorOptions.h"

ToolPanes& ToolPanes::shared()
{
    // The lambda runs once, on the first call, and the table is never deleted, so it outlives
    // everything that might use it during exit.
    static ToolPanes* panes = [] {
        auto* p = new ToolPanes;
        registerToolPanes(*p);
        return p;
    }();
    return *panes;
}

QWidget* ToolPanes::make(ToolID tool, Caddow& caddow) const
{
    // An empty std::function tests as false; calling it would throw.
    const Factory& factory = m_rows[size_t(toolIndex(tool))];
    return factory ? factory(caddow) : nullptr;
}

void registerToolPanes(ToolPanes& panes)
{
    panes.add(ToolID::awake, [](Caddow& c) { return new AwakeOptions(c.awake()); });
    panes.add(ToolID::colorPicker, [](Caddow&) { return new ColorPickerOptions(ScreenTools::shared()); });
    panes.add(ToolID::textExtractor, [](Caddow&) { return new TextExtractorOptions(ScreenTools::shared()); });
    panes.add(ToolID::screenRuler, [](Caddow&) { return new ScreenRulerOptions(ScreenTools::shared()); });
    panes.add(ToolID::fileJournal, [](Caddow&) { return new JournalOptions(FileJournalTool::shared()); });
}
