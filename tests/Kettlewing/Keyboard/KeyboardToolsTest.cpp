/*
 * Checks how two stored remap lists turn into calls on the system services. Setting a list saves
 * it at once. Key remaps then go to the key service as one whole list, but only while the tools
 * are on; shortcut remaps start a tap that rewrites presses by the app in front and needs the
 * accessibility permission. Both sides report through one last error, and the fakes log what they
 * were asked, so a test can also show that nothing was.
 */
#include "Kettlewing/Keyboard/KeyboardTools.h"

#include "Platform/Fake/FakeKeyRemapService.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/FakeShortcutRemapper.h"
#include "Platform/Fake/MemoryDefaults.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

using Remap = KeyRemapService::Remap;

KeyRemap remap(const char* from, const char* to)
{
    return {*HIDKey::named(from), *HIDKey::named(to)};
}

ShortcutRemap shortcut(Shortcut from, Shortcut to, std::optional<QString> app = {})
{
    return {QUuid::createUuid(), from, to, app, std::nullopt};
}

// The modifier bits add up: 0x100 is Command, 0x200 Shift and 0x800 Option, so 0x900 is
// Option-Command.
const Shortcut shiftCommandD{2, 0x300}, optionCommandD{2, 0x900}, commandE{14, 0x100};

class KeyboardToolsTest : public ::testing::Test {
protected:
    // Values a test wants loaded must be in prefs before this call. The switch is read through the
    // lambda, so flipping on later takes effect without a new object.
    KeyboardTools& make()
    {
        probe->granted[Permission::accessibility] = true;
        tools = std::make_unique<KeyboardTools>(prefs, keys, remapper, probe, [this] { return on; });
        return *tools;
    }

    std::shared_ptr<MemoryDefaults> prefs = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeKeyRemapService> keys = std::make_shared<FakeKeyRemapService>();
    std::shared_ptr<FakeShortcutRemapper> remapper = std::make_shared<FakeShortcutRemapper>();
    std::shared_ptr<FakePermissionProbe> probe = std::make_shared<FakePermissionProbe>();
    bool on = false;
    std::unique_ptr<KeyboardTools> tools;
};

} // namespace

TEST_F(KeyboardToolsTest, shouldLoadTheStoredListsAndTreatAnUndecodableOneAsEmpty)
{
    prefs->setValue("keyboard.keys", KeyRemap::listToJson({remap("Caps Lock", "Escape")}));
    QJsonArray bad = ShortcutRemap::listToJson({shortcut(shiftCommandD, optionCommandD)});
    QJsonObject noId = bad[0].toObject();
    // One entry without an id spoils the whole list, the good entry included; the key list is
    // judged apart and still loads.
    noId.remove("id");
    bad.append(noId);
    prefs->setValue("keyboard.shortcuts", bad);
    auto& t = make();
    EXPECT_EQ(t.keyRemaps(), std::vector<KeyRemap>{remap("Caps Lock", "Escape")});
    EXPECT_TRUE(t.shortcutRemaps().empty());
    EXPECT_TRUE(keys->applied.empty()) << "loading applies nothing";
    EXPECT_EQ(prefs->value("keyboard.shortcuts"), QJsonValue(bad)) << "loading saves nothing";
}

TEST_F(KeyboardToolsTest, shouldSaveEveryChangeButApplyOnlyWhileOn)
{
    auto& t = make();
    t.setKeyRemaps({remap("Caps Lock", "Escape")});
    EXPECT_EQ(KeyRemap::listFromJson(prefs->value("keyboard.keys")), t.keyRemaps());
    EXPECT_TRUE(keys->applied.empty());

    on = true;
    t.setKeyRemaps({remap("Caps Lock", "Escape"), remap("F19", "Right Command")});
    ASSERT_EQ(keys->applied.size(), 1u);
    // The list is handed over whole as HID usages: Caps Lock 0x39 to Escape 0x29, F19 0x6E to
    // Right Command 0xE7.
    EXPECT_EQ(keys->applied[0], (std::vector<Remap>{{0x39, 0x29}, {0x6E, 0xE7}}));
    t.setKeyRemaps({});
    // An empty list must still be applied, or the earlier remaps would stay in force.
    EXPECT_TRUE(keys->applied.back().empty());
}

TEST_F(KeyboardToolsTest, shouldReportAClashWithoutApplyingAndClearItOnceMended)
{
    on = true;
    auto& t = make();
    // Drops whatever was applied during construction, so the counts below cover the changes alone.
    keys->applied.clear();
    t.setKeyRemaps({remap("Caps Lock", "Escape"), remap("Caps Lock", "Tab")});
    EXPECT_EQ(t.lastError(), QString("Caps Lock is remapped twice."));
    EXPECT_TRUE(keys->applied.empty());
    t.setKeyRemaps({remap("Caps Lock", "Escape")});
    EXPECT_EQ(t.lastError(), std::nullopt);
    EXPECT_EQ(keys->applied.size(), 1u);
    keys->error = "Key remaps need an X11 session; this one can't change its keys.";
    t.applyKeys();
    EXPECT_EQ(t.lastError(), keys->error);
}

TEST_F(KeyboardToolsTest, shouldRewritePressesByTheFrontApp)
{
    on = true;
    auto& t = make();
    // Both remaps take Shift-Command-D. The one bound to an app must win in that app although it
    // is listed second; elsewhere the general one answers.
    t.setShortcutRemaps(
        {shortcut(shiftCommandD, optionCommandD), shortcut(shiftCommandD, commandE, "org.x.A")});
    EXPECT_TRUE(t.tapRunning());
    EXPECT_EQ(remapper->taken, std::vector<Shortcut>{shiftCommandD}) << "each combination is taken once";
    remapper->frontApp = "org.x.A";
    EXPECT_EQ(remapper->press(shiftCommandD), commandE);
    remapper->frontApp = "org.x.B";
    EXPECT_EQ(remapper->press(shiftCommandD), optionCommandD);
    // 0xB00 adds Option to Shift-Command; modifiers must match exactly, so this press is not
    // rewritten.
    EXPECT_EQ(remapper->press(Shortcut{2, 0xB00}), std::nullopt);
}

TEST_F(KeyboardToolsTest, shouldTakeNothingWithoutRemapsOrPermissionAndKeepTheError)
{
    on = true;
    auto& t = make();
    keys->error = "boom";
    t.applyKeys();
    t.setShortcutRemaps({});
    EXPECT_FALSE(t.tapRunning());
    EXPECT_EQ(t.lastError(), QString("boom")) << "an empty list leaves the error alone";

    probe->granted[Permission::accessibility] = false;
    t.setShortcutRemaps({shortcut(shiftCommandD, optionCommandD)});
    EXPECT_FALSE(t.tapRunning());
    EXPECT_EQ(remapper->starts, 0);

    probe->granted[Permission::accessibility] = true;
    remapper->error = "Shift-Super-D is taken by another program.";
    // No list changes here, so applyTap() is called to try again with the new grant.
    t.applyTap();
    EXPECT_FALSE(t.tapRunning());
    EXPECT_EQ(t.lastError(), remapper->error);
}

TEST_F(KeyboardToolsTest, shouldGiveEverythingBackWhenStopped)
{
    on = true;
    auto& t = make();
    t.setKeyRemaps({remap("Caps Lock", "Escape")});
    t.setShortcutRemaps({shortcut(shiftCommandD, optionCommandD)});
    // Makes the clearing call inside stop() fail, to show that its error is not kept.
    keys->error = "ignored";
    t.stop();
    EXPECT_TRUE(keys->applied.back().empty());
    EXPECT_EQ(t.lastError(), std::nullopt) << "the stop's result is dropped";
    EXPECT_FALSE(t.tapRunning());
    EXPECT_FALSE(remapper->running);
    EXPECT_EQ(t.keyRemaps().size(), 1u) << "the lists stay for the next start";

    keys->error.clear();
    t.start();
    EXPECT_EQ(keys->applied.back(), (std::vector<Remap>{{0x39, 0x29}}));
    EXPECT_TRUE(t.tapRunning());
}
