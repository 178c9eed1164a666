/*
 * Checks the static content of the first launch tour against the sources it has to agree with. The
 * explainers are compared with the tool catalogue, and the key card with the suggested shortcuts
 * and extra keys, using a US layout to turn key codes into letters. The shortcut tables are then
 * pinned themselves, including that no two entries claim the same keys. A change to a tool's
 * permission or shortcut therefore usually has to be made in several tables before these tests
 * agree again.
 */
#include "KettlewingKit/Core/FirstLaunch.h"

#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Core/DefaultShortcuts.h"
#include "tests/KettlewingKit/Core/KitPrinters.h"
#include "tests/KettlewingKit/Core/UsLayout.h"

#include <gtest/gtest.h>

namespace {
// Returns a reference into the list from explainers(), so that list must outlive the call. A
// permission without an explainer throws, which GoogleTest reports as a failure of the calling
// test.
const PermissionExplainer& explainer(Permission p)
{
    for (const auto& e : FirstLaunch::explainers()) {
        if (e.permission == p) return e;
    }
    throw std::logic_error("no explainer");
}

// Keeps the catalogue's row order, because the caller compares whole vectors and a different order
// would fail.
std::vector<ToolID> idsUsing(Permission p)
{
    std::vector<ToolID> out;
    for (const auto& row : Catalog::tools(p))
        out.push_back(row.id);
    return out;
}
} // namespace

TEST(FirstLaunch, shouldExplainEveryPermissionOnceInTourOrder)
{
    QStringList ids;
    for (const auto& e : FirstLaunch::explainers()) {
        ids << e.id();
        // The explainer's tools must match the catalogue in content and in order.
        EXPECT_EQ(e.tools, idsUsing(e.permission)) << e.id().toStdString();
    }
    EXPECT_EQ(ids, (QStringList{"screenRecording", "accessibility", "finderExtension", "inputMonitoring",
                                "admin"}));
}

TEST(FirstLaunch, shouldKeepTypographicQuotesInTheTexts)
{
    EXPECT_EQ(explainer(Permission::screenRecording).prompt,
              "“Kettlewing” would like to record this computer’s screen and audio.");
    EXPECT_EQ(explainer(Permission::finderExtension).prompt,
              "No question this time: the file manager loads Kettlewing’s extension once it is installed.");
    EXPECT_EQ(explainer(Permission::admin).aside, "Kettlewing doesn’t even get to see the dots.");
    EXPECT_EQ(explainer(Permission::screenRecording).optional.back().second, "the lesson tape's Record");
}

struct AllToolsCase {
    // Becomes part of the generated test name, so it must be unique within the suite and hold only
    // letters, digits or underscores.
    const char* name;
    Permission permission;
    std::vector<ToolID> allTools;
};

class ExplainerAllTools : public ::testing::TestWithParam<AllToolsCase> {};

TEST_P(ExplainerAllTools, shouldListNeedingToolsThenOptionalOnesOnce)
{
    EXPECT_EQ(explainer(GetParam().permission).allTools(), GetParam().allTools);
}

INSTANTIATE_TEST_SUITE_P(
    FirstLaunch, ExplainerAllTools,
    ::testing::Values(
        AllToolsCase{"screenRecordingAddsRunAndStage",
                     Permission::screenRecording,
                     {ToolID::colorPicker, ToolID::textExtractor, ToolID::screenRuler, ToolID::zoomDraw,
                      ToolID::windowMirror, ToolID::run, ToolID::stage}},
        AllToolsCase{"accessibilityAddsKeyboardAndRun",
                     Permission::accessibility,
                     {ToolID::zones, ToolID::workspaces, ToolID::shortcutGuide, ToolID::advancedPaste,
                      ToolID::shortcutCoach, ToolID::reopenWindow, ToolID::keyboard, ToolID::run}},
        AllToolsCase{"finderExtensionHasNoOptional",
                     Permission::finderExtension,
                     {ToolID::glenrow, ToolID::imageResizer, ToolID::fileLocksmith, ToolID::newFromTemplate,
                      ToolID::print}},
        AllToolsCase{"inputMonitoringOnlyTheGuide", Permission::inputMonitoring, {ToolID::shortcutGuide}},
        AllToolsCase{"adminOnlyTheHostsEditor", Permission::admin, {ToolID::hostsEditor}}),
    [](const auto& info) { return std::string(info.param.name); });

// Positional initialisation: the four empty braces skip fields that allTools() is not checked
// against here. zones is both needed and optional and stays at its first place; keyboard is
// optional twice and appears once. The result is zones, run, keyboard, stage.
TEST(PermissionExplainer, shouldListAToolInBothListsAtItsPlaceInTools)
{
    PermissionExplainer e{
        Permission::accessibility,
        {},
        {},
        {},
        {},
        {ToolID::zones, ToolID::run},
        {{ToolID::keyboard, "a"}, {ToolID::zones, "b"}, {ToolID::stage, "c"}, {ToolID::keyboard, "d"}}};
    EXPECT_EQ(e.allTools(),
              (std::vector<ToolID>{ToolID::zones, ToolID::run, ToolID::keyboard, ToolID::stage}));
}

TEST(KeyCard, shouldAgreeWithTheSuggestedAndExtraKeys)
{
    const auto& keys = KeyCard::keys();
    // Fifteen is the eleven suggested shortcuts other than run's, plus the four extra keys.
    ASSERT_EQ(keys.size(), 15u);
    QStringList order;
    for (const auto& k : keys) {
        order << k.key;
        // Looks up the code independently of the card, so that k.keyCode is compared with the
        // shortcut tables and not with itself.
        std::optional<quint32> code;
        // A tool may have more than one card key, so the suggested code counts only if its US key
        // name equals this card's letter. For colorPicker, code 8 prints "c", which keyName turns
        // into "C".
        if (const auto it = DefaultShortcuts::suggested().find(k.tool);
            it != DefaultShortcuts::suggested().end() &&
            Shortcut::keyName(it->second.keyCode, [](quint32 c) { return usLetters()[c]; }) == k.key)
            code = it->second.keyCode;
        // Covers the cards that stand for an extra key, such as D for zoomDraw, whose code 2 comes
        // from presentDraw.
        for (const auto& [name, extra] : DefaultShortcuts::extras()) {
            if (extra.tool == k.tool && usLetters()[extra.keyCode].toUpper() == k.key) code = extra.keyCode;
        }
        // Must stop the test here, because the next check dereferences the optional.
        ASSERT_TRUE(code) << k.key.toStdString() << " has no suggested or extra key";
        EXPECT_EQ(*code, k.keyCode) << k.key.toStdString();
        // The card's letter is what the code prints on a US layout.
        EXPECT_EQ(usLetters()[k.keyCode].toUpper(), k.key);
    }
    EXPECT_EQ(order,
              (QStringList{"C", "T", "M", "Z", "D", "B", "P", "H", "X", "W", "V", "J", "R", "/", "S"}));
    EXPECT_EQ(KeyCard::modifiers, DefaultShortcuts::held);
}

TEST(DefaultShortcuts, shouldSuggestTwelveShortcutsAllHeldButRun)
{
    const auto& s = DefaultShortcuts::suggested();
    ASSERT_EQ(s.size(), 12u);
    for (const auto& [tool, shortcut] : s) {
        // 0x800 is Option alone, so run sits on Option+Space. 0x1900 is Control 0x1000, Option
        // 0x800 and Command 0x100 together.
        if (tool == ToolID::run)
            EXPECT_EQ(shortcut, (Shortcut{49, 0x800}));
        else
            EXPECT_EQ(shortcut.modifiers, 0x1900u) << rawValue(tool).toStdString();
    }
    // On a US layout codes 8, 44 and 1 are C, / and S, the letters the key card shows.
    EXPECT_EQ(s.at(ToolID::colorPicker), (Shortcut{8, 0x1900}));
    EXPECT_EQ(s.at(ToolID::shortcutGuide), (Shortcut{44, 0x1900}));
    EXPECT_EQ(s.at(ToolID::stage), (Shortcut{1, 0x1900}));
    // No two suggestions clash with each other.
    std::set<Shortcut> distinct;
    // A repeated shortcut would be dropped by the set and leave it smaller than the table.
    for (const auto& [tool, shortcut] : s)
        distinct.insert(shortcut);
    EXPECT_EQ(distinct.size(), s.size());
}

TEST(DefaultShortcuts, shouldSuggestNothingForTheOtherElevenTools)
{
    const std::vector<ToolID> without{ToolID::awake,         ToolID::glenrow,         ToolID::imageResizer,
                                      ToolID::fileLocksmith, ToolID::newFromTemplate, ToolID::print,
                                      ToolID::zones,         ToolID::workspaces,      ToolID::keyboard,
                                      ToolID::hostsEditor,   ToolID::shortcutCoach};
    // Together with the twelve suggestions this makes adding a shortcut for one of these tools a
    // deliberate change in both tests.
    for (const auto tool : without)
        EXPECT_EQ(DefaultShortcuts::suggested().count(tool), 0u) << rawValue(tool).toStdString();
}

TEST(DefaultShortcuts, shouldKeepFourExtraKeys)
{
    const std::map<QString, DefaultShortcuts::Extra> expected{
        {"presentDraw", {ToolID::zoomDraw, 2}},
        {"presentBreak", {ToolID::zoomDraw, 11}},
        {"mouseHighlight", {ToolID::mouseTools, 4}},
        {"mouseCross", {ToolID::mouseTools, 7}},
    };
    EXPECT_EQ(DefaultShortcuts::extras(), expected);
    // An extra key never takes a suggested tool key.
    for (const auto& [name, extra] : DefaultShortcuts::extras()) {
        // Extras carry only a key code, so each is combined with the held modifiers before the
        // comparison.
        for (const auto& [tool, shortcut] : DefaultShortcuts::suggested())
            EXPECT_NE(shortcut, (Shortcut{extra.keyCode, DefaultShortcuts::held})) << name.toStdString();
    }
}

TEST(FirstLaunch, shouldNameTheHeldKeys)
{
    const std::vector<std::pair<QString, QString>> expected{{"⌃", "Ctrl"}, {"⌥", "Alt"}, {"⌘", "Super"}};
    EXPECT_EQ(FirstLaunch::heldKeys(), expected);
    // Each modifier glyph is one UTF-16 unit, so left(3) keeps the three glyphs and cuts off the
    // key name, which depends on the installed layout. The order matches the pairs above.
    EXPECT_EQ((Shortcut{0, KeyCard::modifiers}.display().left(3)), "⌃⌥⌘");
}
