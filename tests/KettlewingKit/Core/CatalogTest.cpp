#include "KettlewingKit/Core/Catalog.h"

#include "tests/KettlewingKit/Core/KitPrinters.h"

#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>

namespace {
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
    const QStringList expected{
        "awake",         "colorPicker",     "textExtractor", "screenRuler",  "glenrow",     "imageResizer",
        "fileLocksmith", "newFromTemplate", "print",         "zones",        "workspaces",  "shortcutGuide",
        "zoomDraw",      "mouseTools",      "windowMirror",  "keyboard",     "hostsEditor", "advancedPaste",
        "run",           "fileJournal",     "shortcutCoach", "reopenWindow", "stage"};
    QStringList raw;
    for (std::size_t i = 0; i < allToolIDs.size(); ++i) {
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
    EXPECT_EQ(toolIndex(ToolID::fileJournal), 19);
}

struct RejectedRaw {
    const char* name;
    const char* text;
};

class RawValueRejection : public ::testing::TestWithParam<RejectedRaw> {};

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
    std::sort(tools.begin(), tools.end(), rawValueLess);
    EXPECT_EQ(tools, (std::vector<ToolID>{ToolID::advancedPaste, ToolID::colorPicker, ToolID::fileJournal,
                                          ToolID::fileLocksmith, ToolID::stage, ToolID::zones}));
}

TEST(ToolID, shouldWorkAsAHashKey)
{
    QSet<ToolID> set{ToolID::awake, ToolID::run, ToolID::awake};
    EXPECT_EQ(set.size(), 2);
    EXPECT_TRUE(set.contains(ToolID::run));
}

TEST(Permission, shouldKeepOrderAndRawValues)
{
    QStringList raw;
    for (auto p : allPermissions) {
        raw << rawValue(p);
        EXPECT_EQ(permissionFromRaw(raw.last()), p);
    }
    EXPECT_EQ(raw, (QStringList{"accessibility", "screenRecording", "inputMonitoring", "admin",
                                "finderExtension"}));
}

struct TitleCase {
    const char* name;
    Permission permission;
    int osMajor;
    const char* title;
};

class PermissionTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(PermissionTitle, shouldFollowTheOsVersion)
{
    const auto& c = GetParam();
    EXPECT_EQ(permissionTitle(c.permission, c.osMajor), QString::fromUtf8(c.title));
    const int before = permissionOsMajorVersion();
    setPermissionOsMajorVersion(c.osMajor);
    EXPECT_EQ(permissionTitle(c.permission), QString::fromUtf8(c.title));
    setPermissionOsMajorVersion(before);
}

INSTANTIATE_TEST_SUITE_P(
    Catalog, PermissionTitle,
    ::testing::Values(
        TitleCase{"screenRecordingBefore15", Permission::screenRecording, 14, "Screen Recording"},
        TitleCase{"screenRecordingFrom15", Permission::screenRecording, 15,
                  "Screen & System Audio Recording"},
        TitleCase{"screenRecordingOn27", Permission::screenRecording, 27, "Screen & System Audio Recording"},
        TitleCase{"accessibilityBefore27", Permission::accessibility, 26, "Accessibility"},
        TitleCase{"accessibilityFrom27", Permission::accessibility, 27, "Device Control and Data Access"},
        TitleCase{"accessibilityUnknownVersion", Permission::accessibility, 0, "Accessibility"},
        TitleCase{"inputMonitoringAnyVersion", Permission::inputMonitoring, 27, "Input Monitoring"},
        TitleCase{"admin", Permission::admin, 15, "Administrator approval"},
        TitleCase{"finderExtension", Permission::finderExtension, 15, "Finder extension"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Permission, shouldOfferAValidSettingsLinkForEveryPermission)
{
    for (auto p : allPermissions) {
        EXPECT_TRUE(permissionSettingsURL(p).isValid()) << rawValue(p).toStdString();
        EXPECT_FALSE(permissionWhy(p).isEmpty());
        EXPECT_FALSE(permissionSymbol(p).isEmpty());
    }
    EXPECT_EQ(permissionSettingsURL(Permission::admin), permissionSettingsURL(Permission::finderExtension));
    EXPECT_EQ(permissionSettingsURL(Permission::screenRecording).toString(),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture");
}

TEST(Catalog, shouldListEveryToolOnceInCatalogueOrder)
{
    const auto& rows = Catalog::tools();
    ASSERT_EQ(rows.size(), toolCount);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, allToolIDs[i]);
        EXPECT_TRUE(rows[i].available);
        EXPECT_TRUE(Catalog::groups().contains(rows[i].group)) << rows[i].group.toStdString();
        EXPECT_GE(rows[i].step, 0);
        EXPECT_LE(rows[i].step, 9);
        EXPECT_EQ(&Catalog::info(rows[i].id), &rows[i]);
    }
    EXPECT_EQ(Catalog::groups(),
              (QStringList{"Everyday", "Screen", "Finder", "Windows", "Presenting", "System", "Launcher"}));
}

TEST(Catalog, shouldPlaceLateToolsInTheirOwnGroups)
{
    EXPECT_EQ(Catalog::info(ToolID::fileJournal).group, "Finder");
    EXPECT_EQ(Catalog::info(ToolID::fileJournal).step, 8);
    EXPECT_EQ(Catalog::info(ToolID::shortcutCoach).group, "Windows");
    EXPECT_EQ(Catalog::info(ToolID::reopenWindow).name, "Reopen Closed Window");
    EXPECT_EQ(Catalog::info(ToolID::stage).symbol, "rectangle.inset.filled.and.person.filled");
}

struct UsingCase {
    const char* name;
    Permission permission;
    QStringList tools;
};

class CatalogUsing : public ::testing::TestWithParam<UsingCase> {};

TEST_P(CatalogUsing, shouldListTheToolsThatNeedThePermissionInOrder)
{
    EXPECT_EQ(names(Catalog::tools(GetParam().permission)), GetParam().tools);
}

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
