/*
 * Fills a DiagnosticsState by hand and compares the text that DiagnosticsSummary::from builds from
 * it: one options line, a list of permission states and a list of enabled tools. The comparisons
 * are exact, so wording, spacing and order are all pinned. Nothing is installed or shared between
 * tests; a state goes in and a summary comes out.
 */
#include "KettlewingKit/Core/Diagnostics.h"

#include "tests/KettlewingKit/Core/KitPrinters.h"

#include <gtest/gtest.h>

TEST(Diagnostics, shouldWriteTheOptionsLineInItsFixedOrder)
{
    DiagnosticsState s;
    s.keepDisplayOn = false;
    s.colorFormat = "hex";
    s.keepLineBreaks = true;
    s.rulerMode = "spacing";
    s.printAskOver = 5;
    s.builtInTemplates = true;
    // templateNames is left empty, so the count is 0 although builtInTemplates is on; the two are
    // reported independently.
    EXPECT_EQ(DiagnosticsSummary::from(s).options,
              "awake.keepDisplayOn=false color.format=hex text.keepLineBreaks=true ruler.mode=spacing "
              "print.askOver=5 templates=0 templates.builtIn=true");
}

TEST(Diagnostics, shouldCountTemplatesWithoutSeparators)
{
    DiagnosticsState s;
    s.keepDisplayOn = true;
    s.colorFormat = "cssHSL";
    s.rulerMode = "bounds";
    s.printAskOver = -1;
    // Three entries give templates=2 because "-" stands for a separator and is not counted.
    s.templateNames = {"Letter", "-", "Invoice"};
    EXPECT_EQ(DiagnosticsSummary::from(s).options,
              "awake.keepDisplayOn=true color.format=cssHSL text.keepLineBreaks=false ruler.mode=bounds "
              "print.askOver=-1 templates=2 templates.builtIn=false");
}

TEST(Diagnostics, shouldListPermissionsInOrderWithMissingAsNotGranted)
{
    DiagnosticsState s;
    EXPECT_EQ(
        DiagnosticsSummary::from(s).permissions,
        (QStringList{"accessibility=not granted", "screenRecording=not granted",
                     "inputMonitoring=not granted", "admin=not granted", "finderExtension=not granted"}));
    // Given out of order and with two permissions absent. The output keeps its own order, and an
    // absent entry reads the same as an explicit false.
    s.permissions = {{Permission::finderExtension, true},
                     {Permission::screenRecording, false},
                     {Permission::accessibility, true}};
    EXPECT_EQ(DiagnosticsSummary::from(s).permissions,
              (QStringList{"accessibility=granted", "screenRecording=not granted",
                           "inputMonitoring=not granted", "admin=not granted", "finderExtension=granted"}));
}

TEST(Diagnostics, shouldSortTheToolsOnByRawValue)
{
    DiagnosticsState s;
    EXPECT_TRUE(DiagnosticsSummary::from(s).toolsOn.isEmpty());
    s.enabled = {ToolID::run, ToolID::awake};
    EXPECT_EQ(DiagnosticsSummary::from(s).toolsOn, (QStringList{"awake", "run"}));
    // Sorting goes by the tool's text, so fileJournal comes before fileLocksmith.
    s.enabled = {ToolID::zones, ToolID::colorPicker, ToolID::advancedPaste, ToolID::fileLocksmith,
                 ToolID::fileJournal};
    EXPECT_EQ(DiagnosticsSummary::from(s).toolsOn,
              (QStringList{"advancedPaste", "colorPicker", "fileJournal", "fileLocksmith", "zones"}));
}
