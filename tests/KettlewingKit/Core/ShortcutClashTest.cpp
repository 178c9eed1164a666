/*
 * Covers two kinds of collision: tools that share one shortcut, and a shortcut the system already
 * uses. For the second kind, SystemShortcut records come either from symbolic hot key JSON, where
 * built-in defaults fill in for identifiers the user has not set, or from a list that a desktop
 * supplies, where nothing is added. systemConflict then compares key code and modifiers and names
 * the match by its identifier. The overload without arguments reads a process-wide source, so a
 * test that installs one has to remove it.
 */
#include "KettlewingKit/Core/ShortcutClash.h"

#include "tests/KettlewingKit/Core/KitPrinters.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// Both use Control, Option and Command (0x1000 + 0x800 + 0x100) and differ only in the key.
const Shortcut S{1, 0x1900};
const Shortcut T{17, 0x1900};

// Text that does not parse gives an empty object, so a typo in a case would behave like "{}" and
// leave just the defaults.
std::vector<SystemShortcut> fromJson(const char* json)
{
    return SystemShortcut::fromSymbolicHotKeys(QJsonDocument::fromJson(json).object());
}

// Code 49 is Space. 0x100 is Command, and 0x900 adds Option (0x800).
const Shortcut commandSpace{49, 0x100};
const Shortcut optionCommandSpace{49, 0x900};
} // namespace

TEST(ShortcutClash, shouldGroupOnlySharedShortcuts)
{
    // zones is alone on its shortcut, so no group is made for it.
    const auto c = ShortcutClash::clashes({{ToolID::colorPicker, S}, {ToolID::run, S}, {ToolID::zones, T}});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c.at(S), (std::vector<ToolID>{ToolID::colorPicker, ToolID::run}));
}

TEST(ShortcutClash, shouldSortEachGroupByRawValueNotCatalogueOrder)
{
    // The tools are listed out of order on purpose; the expected groups are sorted by the tool's
    // text.
    const auto c = ShortcutClash::clashes({{ToolID::zones, S},
                                           {ToolID::stage, S},
                                           {ToolID::awake, S},
                                           {ToolID::colorPicker, T},
                                           {ToolID::advancedPaste, T}});
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c.at(S), (std::vector<ToolID>{ToolID::awake, ToolID::stage, ToolID::zones}));
    EXPECT_EQ(c.at(T), (std::vector<ToolID>{ToolID::advancedPaste, ToolID::colorPicker}));
}

TEST(ShortcutClash, shouldFindNothingAmongDistinctShortcuts)
{
    EXPECT_TRUE(ShortcutClash::clashes({{ToolID::colorPicker, S}, {ToolID::run, T}}).empty());
    EXPECT_TRUE(ShortcutClash::clashes({}).empty());
    // Same key, other modifiers: not a clash.
    EXPECT_TRUE(ShortcutClash::clashes({{ToolID::run, {1, 0x1900}}, {ToolID::stage, {1, 0x1800}}}).empty());
}

struct ConflictCase {
    const char* name;
    // Of the parameters, the second is the key code and the third the modifiers as event flags,
    // which use other bits than the Shortcut: 1048576 is 0x100000, Command, and matches 0x100.
    const char* symbolicHotKeys;
    Shortcut shortcut;
    std::optional<QString> expected;
};

class SystemConflict : public ::testing::TestWithParam<ConflictCase> {};

// An entry counts as enabled for true or 1; 2, the text "true" and a missing key all mean off.
// Fewer than three parameters or a fractional one make the entry unusable, while extra ones are
// ignored.
TEST_P(SystemConflict, shouldNameTheEnabledSystemShortcutWithTheSameKeys)
{
    const auto& c = GetParam();
    // On the shortcut's side unknown bits are dropped, so 0x100 | 0x400 | 0x1 still matches
    // Command, but a known bit such as Shift must match exactly.
    EXPECT_EQ(c.shortcut.systemConflict(fromJson(c.symbolicHotKeys)), c.expected);
}

// An entry for 64 replaces that default even when it is disabled or has no value, and the default
// for 65 stays in force. Flags worked out: 262144 is 0x40000, Control; 1179648 is 0x120000, Shift
// and Command, giving 0x300; 8650752 is 0x840000, where 0x800000 is dropped and Control remains.
// 8388608 is that dropped bit alone, so it matches a key with no modifiers, whereas the Caps Lock
// bit 65536 keeps its entry from matching.
INSTANTIATE_TEST_SUITE_P(
    Shortcut, SystemConflict,
    ::testing::Values(
        ConflictCase{"defaultCommandSpace", "{}", commandSpace, "Search"},
        ConflictCase{"defaultOptionCommandSpace", "{}", optionCommandSpace,
                     "Search (file manager search window)"},
        ConflictCase{"controlSpaceIsFree", "{}", {49, 0x1000}, std::nullopt},
        ConflictCase{"extraShiftDoesNotMatch", "{}", {49, 0x300}, std::nullopt},
        ConflictCase{"unknownModifierBitsIgnored", "{}", {49, 0x100 | 0x400 | 0x1}, "Search"},
        ConflictCase{"userDisabledDefaultBlocksIt",
                     R"({"64": {"enabled": false, "value": {"parameters": [32, 49, 1048576]}}})",
                     commandSpace, std::nullopt},
        ConflictCase{"otherDefaultStillApplies",
                     R"({"64": {"enabled": false, "value": {"parameters": [32, 49, 1048576]}}})",
                     optionCommandSpace, "Search (file manager search window)"},
        ConflictCase{"userMovedTheDefault",
                     R"({"64": {"enabled": true, "value": {"parameters": [32, 49, 262144]}}})",
                     {49, 0x1000},
                     "Search"},
        ConflictCase{"malformedEntryStillBlocksItsDefault", R"({"64": {"enabled": true}})", commandSpace,
                     std::nullopt},
        ConflictCase{"unknownIdentifierGetsTheGenericName",
                     R"({"118": {"enabled": true, "value": {"parameters": [65535, 18, 262144]}}})",
                     {18, 0x1000},
                     "a system keyboard shortcut"},
        ConflictCase{"knownIdentifierGetsItsName",
                     R"({"36": {"enabled": 1, "value": {"parameters": [65535, 103, 8388608]}}})",
                     {103, 0},
                     "Show Desktop"},
        ConflictCase{"enabledAsOneCounts",
                     R"({"28": {"enabled": 1, "value": {"parameters": [51, 20, 1179648]}}})",
                     {20, 0x300},
                     "Screenshot"},
        ConflictCase{"enabledAsTwoDoesNot",
                     R"({"28": {"enabled": 2, "value": {"parameters": [51, 20, 1179648]}}})",
                     {20, 0x300},
                     std::nullopt},
        ConflictCase{"enabledAsTextDoesNot",
                     R"({"28": {"enabled": "true", "value": {"parameters": [51, 20, 1179648]}}})",
                     {20, 0x300},
                     std::nullopt},
        ConflictCase{"noEnabledKeyMeansOff",
                     R"({"28": {"value": {"parameters": [51, 20, 1179648]}}})",
                     {20, 0x300},
                     std::nullopt},
        ConflictCase{"capsLockEntryNeverMatches",
                     R"({"7": {"enabled": true, "value": {"parameters": [65535, 120, 65536 ]}}})",
                     {120, 0},
                     std::nullopt},
        ConflictCase{"tooFewParameters",
                     R"({"7": {"enabled": true, "value": {"parameters": [65535, 120]}}})",
                     {120, 0},
                     std::nullopt},
        ConflictCase{"nonIntegerParameter",
                     R"({"7": {"enabled": true, "value": {"parameters": [65535, 120.5, 0]}}})",
                     {120, 0},
                     std::nullopt},
        ConflictCase{"moreThanThreeParametersIsFine",
                     R"({"7": {"enabled": true, "value": {"parameters": [65535, 120, 8650752, 9]}}})",
                     {120, 0x1000},
                     "Move focus to the menu bar"},
        ConflictCase{"wrongKeyCode",
                     R"({"118": {"enabled": true, "value": {"parameters": [65535, 18, 262144]}}})",
                     {19, 0x1000},
                     std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemConflict, shouldReadTheInstalledSourceOnEveryCall)
{
    int reads = 0;
    std::vector<SystemShortcut> list{{"64", true, 49, 0x100000, {}}};
    // The lambda returns the current list through a reference, so the edit below is seen by the
    // next call if nothing is cached.
    Shortcut::setSystemShortcuts([&] {
        ++reads;
        return list;
    });
    EXPECT_EQ(commandSpace.systemConflict(), "Search");
    list.front().enabled = false;
    EXPECT_EQ(commandSpace.systemConflict(), std::nullopt);
    EXPECT_EQ(reads, 2);
    // Removes the source before reads and list go out of scope, since the installed lambda refers
    // to both.
    Shortcut::setSystemShortcuts({});
    EXPECT_EQ(commandSpace.systemConflict(), std::nullopt) << "nothing installed binds nothing";
}

// A desktop's own list holds what it binds: the other system's built-in entries are not
// taken for this desktop's, and what it binds is named in its words.
TEST(SystemConflict, shouldClaimOnlyWhatTheDesktopsListBinds)
{
    // An empty list means that nothing is bound. This differs from empty JSON, where Command+Space
    // is still taken by default.
    const std::vector<SystemShortcut> none;
    EXPECT_EQ(commandSpace.systemConflict(none), std::nullopt);
    EXPECT_EQ(optionCommandSpace.systemConflict(none), std::nullopt);
    // KDE's search launcher on Alt+Space, GNOME's overview on Super+S.
    const std::vector<SystemShortcut> desktop{{"64", true, 49, 0x80000, {}}, {"32", true, 1, 0x100000, {}}};
    // The name follows from identifier 64, not from the keys: here it is bound to Option+Space
    // (0x80000), which leaves Command+Space free in the last check.
    EXPECT_EQ(Shortcut({49, Shortcut::option}).systemConflict(desktop), "Search");
    EXPECT_EQ(Shortcut({1, Shortcut::command}).systemConflict(desktop), "Overview");
    EXPECT_EQ(commandSpace.systemConflict(desktop), std::nullopt);
}

TEST(SystemConflict, shouldNameEveryShortcutInThisDesktopsWords)
{
    // Each of these identifiers must get a name without the other system's product terms. The word
    // boundaries around Dock let longer words containing it pass.
    for (const char* id : {"64", "65", "32", "162", "163", "52", "8"}) {
        const QString name = SystemShortcut::name(QString::fromLatin1(id));
        EXPECT_FALSE(name.contains(QRegularExpression(
            QStringLiteral(R"(Spotlight|Finder|Mission Control|Launchpad|Notification Center|\bDock\b)"))))
            << id << ": " << name.toStdString();
    }
    EXPECT_EQ(SystemShortcut::name(QStringLiteral("36")), "Show Desktop");
    // A desktop's own identifier that is not in the name table falls back to the generic text.
    EXPECT_EQ(SystemShortcut::name(QStringLiteral("gnome:org.gnome.shell.keybindings/toggle-quick-settings")),
              "a system keyboard shortcut");
}

TEST(SystemConflict, shouldKeepEveryIdentifierAsARecord)
{
    // The value for 64 is a number, not an object, yet it still yields a disabled record with zero
    // keys; that record is what keeps the default from applying. 1572864 is 0x180000, Command and
    // Option. A size of 2 also shows that no default is added beside the user's entries.
    const auto records =
        fromJson(R"({"64": 3, "65": {"enabled": true, "value": {"parameters": [32, 49, 1572864]}}})");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (SystemShortcut{"64", false, 0, 0, {}}));
    EXPECT_EQ(records[1], (SystemShortcut{"65", true, 49, 0x180000, {}}));
}
