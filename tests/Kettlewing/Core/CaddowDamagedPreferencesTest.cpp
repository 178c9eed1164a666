// The registry started from damaged preferences files: whatever is damaged reads as its
// default, the rest stays, and a file that can't be read at all is kept aside and logged.
#include "Kettlewing/Awake/AwakeController.h"
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "KettlewingKit/Menu/MenuOrder.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/FakeLoginItem.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/FakeSystemLog.h"
#include "Platform/Fake/FakeSystemShortcuts.h"
#include "Platform/Linux/FileDefaults.h"
#include "Platform/Platform.h"
#include "Platform/ShortcutSources.h"
#include "tests/support/TestEnvironment.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Wraps inner in depth JSON lists: nested(2, "1") gives [[1]]. An empty inner leaves an empty list
// at the core.
std::string nested(int depth, const std::string& inner)
{
    return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
}

// One damaged file and how far the damage reaches.
struct DamagedPreferences {
    const char* name;
    // A function and not a string, so the 50 MB text is built only when its own case runs.
    std::function<std::string()> bytes;
    // Whether the file as a whole is unreadable (else only some values are damaged).
    bool wholeFile;
};

void PrintTo(const DamagedPreferences& c, std::ostream* os)
{
    *os << c.name;
}

class CaddowDamagedPreferences : public ::testing::TestWithParam<DamagedPreferences> {
protected:
    // Installs everything but the preferences, which each test adds once its damaged file is
    // written.
    void SetUp() override
    {
        Platform::reset();
        Platform::install<SystemLog>(log);
        Platform::install<PermissionProbe>(std::make_shared<FakePermissionProbe>());
        Platform::install<LoginItem>(std::make_shared<FakeLoginItem>());
        Platform::install<SystemShortcuts>(std::make_shared<FakeSystemShortcuts>());
        Platform::bindShortcutSources();
        for (ToolID tool : allToolIDs) {
            ToolRegistration& r = table.add(tool);
            // Each tool gets start, stop and run functions that do nothing, so Caddow can switch
            // tools on and off without touching anything real.
            r.start = r.stop = r.run = [](Caddow&) {};
        }
        dir = fs::path(TestEnvironment::freshFolder("prefs")) / "Kettlewing";
        file = dir / "preferences.json";
        // Opening a file for writing doesn't create missing folders, so the folder has to exist
        // first.
        fs::create_directories(dir);
    }
    void TearDown() override { Platform::reset(); }

    // Kept in the fixture so that the test can read the lines logged while the file was loaded.
    std::shared_ptr<FakeSystemLog> log = std::make_shared<FakeSystemLog>();
    HotKeyCenter center{std::make_shared<FakeGlobalHotKeys>()};
    ToolRegistry table;
    fs::path dir, file;
};

} // namespace

TEST_P(CaddowDamagedPreferences, shouldStartWithDefaultsForWhatIsDamaged)
{
    const std::string bytes = GetParam().bytes();
    // The temporary stream closes at the end of this statement, so the whole content is written
    // before FileDefaults opens the file.
    std::ofstream(file, std::ios::binary) << bytes;
    auto prefs = std::make_shared<FileDefaults>(file);
    Platform::install<Defaults>(prefs);

    Caddow registry(center, table);
    // Only Awake is on by default. A damaged list must lead back to that set, not to an empty one.
    EXPECT_EQ(registry.enabled(), std::set<ToolID>{ToolID::awake});
    EXPECT_TRUE(registry.shortcuts().empty());
    EXPECT_EQ(registry.groupOrder(), MenuOrder::standard());
    // Some cases also damage the stored plan, and none of them may switch Awake on.
    EXPECT_FALSE(AwakeController().isOn());

    // An unreadable file is copied aside and logged, since its content would otherwise be lost at
    // the next save. With single bad values no copy is made, and the good value next to them has
    // to survive.
    if (GetParam().wholeFile) {
        ASSERT_FALSE(prefs->damagedCopy().empty());
        EXPECT_TRUE(fs::exists(prefs->damagedCopy()));
        EXPECT_TRUE(log->contains("preferences file was damaged")) << log->lines.join('\n').toStdString();
    } else {
        EXPECT_TRUE(prefs->damagedCopy().empty());
        EXPECT_EQ(prefs->boolValue("welcomeDone"), true) << "an undamaged value was lost";
    }
    // The registry goes on working and saving over what was damaged.
    registry.setOn(ToolID::hostsEditor, true);
    // Reads the file again through a second object, so the change must have reached the disk and
    // not just the memory of the first.
    EXPECT_TRUE(FileDefaults(file).textList(Caddow::enabledKey)->contains("hostsEditor"));
}

// The first six cases make the whole file unreadable. JSON has no NaN literal, the byte 0xff never
// occurs in UTF-8, and 1e400 exceeds the largest double of about 1.8e308. The 50 MB file is
// well-formed and refused for its size alone. 2000 nested lists are too deep, while the 900 of the
// last case can still be read.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaddowDamagedPreferences,
    ::testing::Values(
        DamagedPreferences{"truncated", [] { return std::string(R"({"tools.enabled": ["hostsEd)"); }, true},
        DamagedPreferences{"invalidUtf8", [] { return std::string("{\"tools.enabled\": [\"\xff\"]}"); }, true},
        DamagedPreferences{"nanLiteral", [] { return std::string(R"({"tools.enabled": [NaN]})"); }, true},
        DamagedPreferences{"numberTooLarge", [] { return std::string(R"({"tools.enabled": 1e400})"); }, true},
        DamagedPreferences{"nestedTooDeep", [] { return "{\"tools.enabled\": " + nested(2000, "") + "}"; }, true},
        DamagedPreferences{"fiftyMegabytes",
                           [] { return "{\"pad\": \"" + std::string(50 * 1024 * 1024, 'x') + "\"}"; }, true},
        DamagedPreferences{"wrongTypes",
                           [] {
                               // Valid JSON with the wrong shape under each key: a number for a
                               // list, text for an object, an object for a list and a list for a
                               // plan.
                               return std::string(R"({"welcomeDone": true, "tools.enabled": 5,
                                   "tools.shortcuts": "⌘C", "menu.groupOrder": {"Screen": 1},
                                   "awake.plan": [1]})");
                           },
                           false},
        DamagedPreferences{"hugeNumbers",
                           [] {
                               // 1e308 still fits a double, so the file parses. The values fail
                               // later: numbers are no tool or group names, and neither key code
                               // nor modifiers fit a 64-bit integer.
                               return std::string(R"({"welcomeDone": true, "tools.enabled": [1e308],
                                   "tools.shortcuts": {"colorPicker": {"keyCode": 1e308, "modifiers": 123456789012345678901234567890}},
                                   "menu.groupOrder": [-1e308]})");
                           },
                           false},
        DamagedPreferences{"nanText",
                           [] {
                               // In quotes NaN is ordinary text, so the file is readable. It is
                               // then text where a list or a number belongs, or a group name that
                               // doesn't exist.
                               return std::string(R"({"welcomeDone": true, "tools.enabled": "NaN",
                                   "tools.shortcuts": {"colorPicker": {"keyCode": "NaN", "modifiers": 6400}},
                                   "menu.groupOrder": ["NaN"], "awake.plan": {"until": {"_0": "NaN"}}})");
                           },
                           false},
        DamagedPreferences{"deepButReadable",
                           [] {
                               // The name awake sits 900 lists deep and so isn't an entry of the
                               // tool list. Awake is on here because it is the default, not
                               // because the name was found.
                               return "{\"welcomeDone\": true, \"tools.enabled\": " + nested(900, "\"awake\"") +
                                      ", \"tools.shortcuts\": {\"zones\": " + nested(900, "") +
                                      "}, \"awake.plan\": {\"until\": " + nested(900, "1") + "}}";
                           },
                           false}),
    [](const auto& info) { return std::string(info.param.name); });
