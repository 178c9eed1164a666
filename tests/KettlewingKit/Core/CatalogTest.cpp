/*
 * Fixes the tool and permission identifiers and the catalogue rows built on them. The order of
 * allToolIDs is the backbone: indexes, hot-key numbers, catalogue rows and the lists per
 * permission all follow it. Raw values are checked in both directions, from identifier to text and
 * back, so a renamed, moved or added tool shows up here.
 */
#include "KettlewingKit/Core/Catalog.h"

#include "tests/KettlewingKit/Core/KitPrinters.h"

#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>

namespace {
// Reduces rows to their display names in the same order, so a failure prints readable lists.
QStringList names(const std::vector<ToolInfo>& rows)
{
    QStringList out;
    for (const auto& r : rows)
        out << r.name;
    return out;
}
} // namespace

TEST(ToolID, shouldKeepCatalogueOrderAndRawValuesExactly)
{
    // Written out by hand rather than derived, so that a change of spelling or position fails.
    // Inserting a tool in the middle would also shift the hot-key number of each one after it.
    const QStringList expected{
        "awake",         "colorPicker",     "textExtractor", "screenRuler",  "glenrow",     "imageResizer",
        "fileLocksmith", "newFromTemplate", "print",         "zones",        "workspaces",  "shortcutGuide",
        "zoomDraw",      "mouseTools",      "windowMirror",  "keyboard",     "hostsEditor", "advancedPaste",
        "run",           "fileJournal",     "shortcutCoach", "reopenWindow", "stage"};
    QStringList raw;
    for (std::size_t i = 0; i < allToolIDs.size(); ++i) {
        // The index must equal the position in the array, since the catalogue test below pairs
        // rows and identifiers by position.
        EXPECT_EQ(toolIndex(allToolIDs[i]), static_cast<int>(i));
        raw << rawValue(allToolIDs[i]);
        EXPECT_EQ(toolIDFromRaw(raw.last()), allToolIDs[i]);
    }
    EXPECT_EQ(raw, expected);
}

TEST(ToolID, shouldGiveHotKeyNumbersFromTheCataloguePosition)
{
    // The third tool gets hot-key id 3; the last one 23.
    EXPECT_EQ(toolIndex(ToolID::textExtractor) + 1, 3);
    EXPECT_EQ(toolIndex(ToolID::stage) + 1, 23);
    // The index counts from zero, so this tool has hot-key id 20.
    EXPECT_EQ(toolIndex(ToolID::fileJournal), 19);
}

struct RejectedRaw {
    const char* name;
    const char* text;
};

class RawValueRejection : public ::testing::TestWithParam<RejectedRaw> {};

// Each text goes to both lookups, so a row must be valid for neither. Matching is exact: no change
// of case, no trimming, no display names and no numbers.
TEST_P(RawValueRejection, shouldNameNoToolAndNoPermission)
{
    EXPECT_EQ(toolIDFromRaw(QString::fromUtf8(GetParam().text)), std::nullopt);
    EXPECT_EQ(permissionFromRaw(QString::fromUtf8(GetParam().text)), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Catalog, RawValueRejection,
    ::testing::Values(RejectedRaw{"capitalisedTool", "Awake"}, RejectedRaw{"upperCaseTool", "COLORPICKER"},
                      RejectedRaw{"capitalisedPermission", "Accessibility"}, RejectedRaw{"empty", ""},
                      RejectedRaw{"leadingSpace", " awake"}, RejectedRaw{"trailingSpace", "admin "},
                      RejectedRaw{"displayName", "Color Picker"}, RejectedRaw{"indexAsText", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolID, shouldSortByRawValueNotByCatalogueOrder)
{
    std::vector<ToolID> tools{ToolID::zones,         ToolID::stage,         ToolID::colorPicker,
                              ToolID::advancedPaste, ToolID::fileLocksmith, ToolID::fileJournal};
    // Catalogue order would put colorPicker first and stage last. By text advancedPaste leads, and
    // fileJournal comes before fileLocksmith because J sorts before L.
    std::sort(tools.begin(), tools.end(), rawValueLess);
    EXPECT_EQ(tools, (std::vector<ToolID>{ToolID::advancedPaste, ToolID::colorPicker, ToolID::fileJournal,
                                          ToolID::fileLocksmith, ToolID::stage, ToolID::zones}));
}

TEST(ToolID, shouldWorkAsAHashKey)
{
    // The repeated awake must collapse into one entry, which needs equal identifiers to give equal
    // hashes.
    QSet<ToolID> set{ToolID::awake, ToolID::run, ToolID::awake};
    EXPECT_EQ(set.size(), 2);
    EXPECT_TRUE(set.contains(ToolID::run));
}

TEST(Permission, shouldKeepOrderAndRawValues)
{
    QStringList raw;
    for (auto p : allPermissions) {
        raw << rawValue(p);
        // The text must lead back to the same permission.
        EXPECT_EQ(permissionFromRaw(raw.last()), p);
    }
    EXPECT_EQ(raw, (QStringList{"accessibility", "screenRecording", "inputMonitoring", "admin",
                                "finderExtension"}));
}

TEST(Permission, shouldGiveEachItsTitleWhyAndSymbol)
{
    QStringList titles;
    for (auto p : allPermissions) {
        titles << permissionTitle(p);
        // Explanation and symbol only have to be present; their wording is free, unlike the titles
        // compared below.
        EXPECT_FALSE(permissionWhy(p).isEmpty()) << rawValue(p).toStdString();
        EXPECT_FALSE(permissionSymbol(p).isEmpty()) << rawValue(p).toStdString();
    }
    EXPECT_EQ(titles, (QStringList{"Accessibility", "Screen Recording", "Input Monitoring",
                                   "Administrator approval", "File manager extension"}));
}

TEST(Catalog, shouldListEveryToolOnceInCatalogueOrder)
{
    const auto& rows = Catalog::tools();
    // Must hold before the loop, which uses the row index on allToolIDs as well.
    ASSERT_EQ(rows.size(), toolCount);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, allToolIDs[i]);
        EXPECT_TRUE(rows[i].available);
        // A group that is missing from groups() would fail here, so a new group has to be added to
        // that list too.
        EXPECT_TRUE(Catalog::groups().contains(rows[i].group)) << rows[i].group.toStdString();
        EXPECT_GE(rows[i].step, 0);
        EXPECT_LE(rows[i].step, 9);
        // Compares addresses, not content: info() must return the very row that tools() holds, not
        // a copy. Building the table anew on each call would break this.
        EXPECT_EQ(&Catalog::info(rows[i].id), &rows[i]);
    }
    EXPECT_EQ(Catalog::groups(),
              (QStringList{"Everyday", "Screen", "Finder", "Windows", "Presenting", "System", "Launcher"}));
}

TEST(Catalog, shouldPlaceLateToolsInTheirOwnGroups)
{
    // The group does not follow from the position: this tool has index 19, yet belongs with the
    // file tools.
    EXPECT_EQ(Catalog::info(ToolID::fileJournal).group, "Finder");
    EXPECT_EQ(Catalog::info(ToolID::fileJournal).step, 8);
    EXPECT_EQ(Catalog::info(ToolID::shortcutCoach).group, "Windows");
    EXPECT_EQ(Catalog::info(ToolID::reopenWindow).name, "Reopen Closed Window");
    EXPECT_EQ(Catalog::info(ToolID::stage).symbol, "rectangle.inset.filled.and.person.filled");
}

struct UsingCase {
    const char* name;
    Permission permission;
    // Display names in catalogue order, not identifiers.
    QStringList tools;
};

class CatalogUsing : public ::testing::TestWithParam<UsingCase> {};

TEST_P(CatalogUsing, shouldListTheToolsThatNeedThePermissionInOrder)
{
    EXPECT_EQ(names(Catalog::tools(GetParam().permission)), GetParam().tools);
}

// Covers all five permissions. The names follow catalogue order rather than the alphabet, so
// Zones, at index 9, comes before Advanced Paste at 17. The last two rows expect an empty list, as
// no tool names these permissions; a tool that starts to need one must be added here.
INSTANTIATE_TEST_SUITE_P(
    Catalog, CatalogUsing,
    ::testing::Values(UsingCase{"screenRecording",
                                Permission::screenRecording,
                                {"Color Picker", "Text Extractor", "Screen Ruler", "Zoom and Draw",
                                 "Window Mirror"}},
                      UsingCase{"accessibility",
                                Permission::accessibility,
                                {"Zones", "Workspaces", "Shortcut Guide", "Advanced Paste", "Shortcut Coach",
                                 "Reopen Closed Window"}},
                      UsingCase{"finderExtension",
                                Permission::finderExtension,
                                {"Glenrow", "Image Resizer", "File Locksmith", "New from Template", "Print"}},
                      UsingCase{"inputMonitoring", Permission::inputMonitoring, {}},
                      UsingCase{"admin", Permission::admin, {}}),
    [](const auto& info) { return std::string(info.param.name); });
