/*
 * Works the keyboard settings page through its own widgets and checks what it shows and what ends
 * up in KeyboardTools. A test calls page() before it touches a widget, since that builds the tools
 * over fake services and then the page on them. A click or combo box signal then goes through the
 * page into the tools' remap lists, and the test reads those lists, the rows and the labels.
 */
#include "Kettlewing/Keyboard/KeyboardOptions.h"

#include "Kettlewing/Keyboard/KeyboardTools.h"
#include "Platform/Fake/FakeKeyRemapService.h"
#include "Platform/Fake/FakeShortcutRemapper.h"
#include "tests/Kettlewing/Settings/SettingsFixture.h"

#include <QComboBox>
#include <QPushButton>
#include <QToolButton>

namespace {

class KeyboardOptionsTest : public SettingsFixture {
protected:
    // Call it once per test: a second call would replace the tools while the old page, built on
    // them, still exists. The lambda reads on when it is called, not when it is made.
    KeyboardOptions& page()
    {
        makeCaddow();
        tools = std::make_unique<KeyboardTools>(prefs, keys, remapper, probe, [this] { return on; });
        options = std::make_unique<KeyboardOptions>(*tools, *caddow, center);
        return *options;
    }
    void TearDown() override
    {
        // The page goes first because it was built on the tools, and both go before the fixture
        // takes down its own objects.
        options.reset();
        tools.reset();
        SettingsFixture::TearDown();
    }
    static QStringList items(const QComboBox* c)
    {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }

    std::shared_ptr<FakeKeyRemapService> keys = std::make_shared<FakeKeyRemapService>();
    std::shared_ptr<FakeShortcutRemapper> remapper = std::make_shared<FakeShortcutRemapper>();
    bool on = true;
    std::unique_ptr<KeyboardTools> tools;
    std::unique_ptr<KeyboardOptions> options;
};

} // namespace

TEST_F(KeyboardOptionsTest, shouldShowOnlyHeadingsNotesAndAddButtonsWhenEmpty)
{
    auto& p = page();
    EXPECT_TRUE(p.keyRows().isEmpty());
    EXPECT_TRUE(p.shortcutRows().isEmpty());
    EXPECT_TRUE(p.permissionRow()->isHidden());
    EXPECT_TRUE(p.errorLabel()->isHidden());
    EXPECT_TRUE(p.runningLabel()->isHidden());
}

TEST_F(KeyboardOptionsTest, shouldAddCapsLockToEscapeAndReportTheClash)
{
    auto& p = page();
    p.addKeyButton()->click();
    p.addKeyButton()->click();
    ASSERT_EQ(p.keyRows().size(), 2);
    // The first picker is the source key, the second the target. Both clicks add the same default
    // pair, so the two rows clash.
    const auto pickers = p.keyRows()[1]->findChildren<QComboBox*>();
    ASSERT_EQ(pickers.size(), 2);
    EXPECT_EQ(pickers[0]->currentText(), "Caps Lock");
    EXPECT_EQ(pickers[1]->currentText(), "Escape");
    EXPECT_EQ(pickers[0]->count(), 27);
    EXPECT_FALSE(p.errorLabel()->isHidden());
    EXPECT_EQ(p.errorLabel()->text(), "Caps Lock is remapped twice.");

    // Choosing another source key mends it.
    emit pickers[0]->activated(2);
    // Qt emits activated only for a user's choice, so the test emits it by hand; index 2 is Tab.
    EXPECT_EQ(tools->keyRemaps()[1].from.name, "Tab");
    EXPECT_TRUE(p.errorLabel()->isHidden());
    p.keyRows()[0]->findChild<QToolButton*>()->click();
    EXPECT_EQ(tools->keyRemaps().size(), 1u);
}

TEST_F(KeyboardOptionsTest, shouldAskForThePermissionEachTimeAShortcutIsAddedWithoutIt)
{
    auto& p = page();
    p.addShortcutButton()->click();
    EXPECT_FALSE(p.permissionRow()->isHidden());
    p.addShortcutButton()->click();
    EXPECT_EQ(probe->requested,
              std::vector<Permission>({Permission::accessibility, Permission::accessibility}));
    EXPECT_EQ(tools->shortcutRemaps()[0].from, (Shortcut{2, 0x300}));
    EXPECT_EQ(tools->shortcutRemaps()[0].to, (Shortcut{2, 0x900}));
    EXPECT_FALSE(tools->shortcutRemaps()[0].appBundleID);
}

TEST_F(KeyboardOptionsTest, shouldListAppsInCodePointOrderAndKeepAQuitAppsChoice)
{
    // Code point order puts capitals before small letters: A is 65, Z 90, a 97 and i 105, so Zed
    // comes before alpha.
    apps->apps = {{"org.i", "iTerm", 1}, {"org.z", "Zed", 2}, {"org.a2", "alpha", 3}, {"org.a1", "Alpha", 4}};
    auto& p = page();
    tools->setShortcutRemaps(
        {{QUuid::createUuid(), {2, 0x300}, {2, 0x900}, QString("org.gone"), QString("Gone App")}});
    auto* in = p.shortcutRows()[0]->findChild<QComboBox*>();
    ASSERT_TRUE(in);
    EXPECT_EQ(items(in), QStringList({"every app", "Gone App", "Alpha", "Zed", "alpha", "iTerm"}));
    EXPECT_EQ(in->currentText(), "Gone App");

    emit in->activated(5);
    EXPECT_EQ(tools->shortcutRemaps()[0].appBundleID, QString("org.i"));
    EXPECT_EQ(tools->shortcutRemaps()[0].appName, QString("iTerm"));
    in = p.shortcutRows()[0]->findChild<QComboBox*>();
    // Index 0 is every app, stored as no app at all. The combo box is looked up again so the test
    // does not rely on the old one outliving the change.
    emit in->activated(0);
    EXPECT_EQ(tools->shortcutRemaps()[0].appBundleID, std::nullopt);
    EXPECT_EQ(tools->shortcutRemaps()[0].appName, std::nullopt);
}

TEST_F(KeyboardOptionsTest, shouldSayWhenShortcutRemapsAreOn)
{
    probe->granted[Permission::accessibility] = true;
    auto& p = page();
    // Comes after page(), which creates caddow, and before the click that needs the grant.
    caddow->refreshPermissions();
    p.addShortcutButton()->click();
    EXPECT_TRUE(tools->tapRunning());
    EXPECT_FALSE(p.runningLabel()->isHidden());
    EXPECT_TRUE(p.permissionRow()->isHidden());
    EXPECT_TRUE(probe->requested.empty());
}
