/*
 * Tests the settings page that lists permissions: which rows it has, the line naming the tools
 * behind each, and what its buttons and pills say and do. The fake probe plays the system, so a
 * test sets grants and advice on it, presses a row's button, and reads back both the requests the
 * probe recorded and the texts on the row. The fake opener is watched alongside and has to stay
 * empty, since the buttons go through the probe and pass on no settings address themselves.
 */
#include "Kettlewing/Settings/PermissionsPage.h"

#include "Kettlewing/Look/Pill.h"
#include "Kettlewing/Settings/PermissionTour.h"
#include "KettlewingKit/Core/Catalog.h"
#include "SettingsFixture.h"

#include <QLabel>
#include <QPushButton>

namespace {
// Adds nothing to the fixture; it gives these tests a suite name of their own.
class PermissionsPageTest : public SettingsFixture {};

TEST_F(PermissionsPageTest, listsOnlyPermissionsSomeToolUsesInDeclarationOrder)
{
    // Worked out from the catalogue, so a new tool or permission needs no change here. Walking the
    // permissions in their declared order also fixes the order of the rows.
    std::vector<Permission> expected;
    for (Permission p : allPermissions)
        if (!Catalog::tools(p).empty()) expected.push_back(p);
    EXPECT_EQ(PermissionsPage::listed(), expected);
    Caddow& c = makeCaddow();
    PermissionsPage page(c);
    // A permission that no tool uses has to have no pill, which the page reports as null.
    for (Permission p : allPermissions)
        EXPECT_EQ(page.pill(p) != nullptr, !Catalog::tools(p).empty()) << rawValue(p).toStdString();
}

TEST_F(PermissionsPageTest, usersLineNamesTheToolsAndRunForScreenRecording)
{
    // These lines are written out in full. They differ from the tour's: Run's condition is worded
    // another way, and Stage, which the tour names for its Record, is not in this one.
    EXPECT_EQ(
        PermissionsPage::usersLine(Permission::screenRecording),
        QStringLiteral("Used by: Color Picker, Text Extractor, Screen Ruler, Zoom and Draw, Window Mirror, "
                       "Run (when it searches open windows)"));
    EXPECT_EQ(PermissionsPage::usersLine(Permission::finderExtension),
              QStringLiteral("Used by: Glenrow, Image Resizer, File Locksmith, New from Template, Print"));
}

TEST_F(PermissionsPageTest, buttonsAskUntilGrantedThenOpenTheSettingsAndFollowTheRefresh)
{
    Caddow& c = makeCaddow();
    PermissionsPage page(c);
    ASSERT_NE(page.button(Permission::accessibility), nullptr);
    EXPECT_EQ(page.button(Permission::accessibility)->text(), QStringLiteral("Allow…"));
    EXPECT_EQ(page.pill(Permission::accessibility)->text(), QStringLiteral("Not granted"));
    page.button(Permission::accessibility)->click();
    // The press has to reach the probe as a request for exactly this permission, and once.
    EXPECT_EQ(probe->requested, std::vector<Permission>{Permission::accessibility});
    EXPECT_TRUE(opener->opened.isEmpty());

    probe->granted[Permission::accessibility] = true;
    // The page is not rebuilt: the same row has to change its button and pill when the registry
    // reads the new grant.
    c.refreshPermissions();
    EXPECT_EQ(page.button(Permission::accessibility)->text(), QStringLiteral("Open Settings"));
    EXPECT_EQ(page.pill(Permission::accessibility)->text(), QStringLiteral("Granted"));
    page.button(Permission::accessibility)->click();
    EXPECT_EQ(probe->requested.size(), 2u) << "the place that grants it is also where it is taken back";
    EXPECT_TRUE(opener->opened.isEmpty()) << "no other system's settings address is passed on";
}

TEST_F(PermissionsPageTest, whereNothingOpensTheRowSaysWhatToDo)
{
    auto& c = makeCaddow();
    // Plays a desktop with no settings to open, where pressing the button has to lead to advice on
    // the row instead.
    probe->opensSettings = false;
    probe->howTo[Permission::accessibility] = QStringLiteral("Use a window manager.");
    PermissionsPage page(c);
    auto* howTo = page.findChild<QLabel*>(QStringLiteral("howTo:accessibility"));
    ASSERT_NE(howTo, nullptr);
    // The advice label exists from the start but stays hidden until the button is pressed, so the
    // row gives no instructions unasked.
    EXPECT_TRUE(howTo->isHidden());
    page.button(Permission::accessibility)->click();
    EXPECT_FALSE(howTo->isHidden());
    EXPECT_EQ(howTo->text(), QStringLiteral("Use a window manager."));
    EXPECT_TRUE(opener->opened.isEmpty());
}

TEST_F(PermissionsPageTest, whereNothingOpensAGrantedRowSaysItIsAllowed)
{
    // Granted before the registry is made and with no refresh after it, so the row has to know of
    // the grant without being told of a change.
    probe->granted[Permission::accessibility] = true;
    auto& c = makeCaddow();
    probe->opensSettings = false;
    PermissionsPage page(c);
    auto* howTo = page.findChild<QLabel*>(QStringLiteral("howTo:accessibility"));
    ASSERT_NE(howTo, nullptr);
    page.button(Permission::accessibility)->click();
    EXPECT_FALSE(howTo->isHidden());
    EXPECT_TRUE(howTo->text().startsWith(QStringLiteral("Allowed"))) << howTo->text().toStdString();
    // The advice meant for a row without its grant must not turn up on one that has it.
    EXPECT_FALSE(howTo->text().contains(QStringLiteral("no place to grant")));
}

// A Wayland desktop's portal: the service works, and the desktop asks its own question the
// first time; the row and the guide say that question instead of "nothing will ask".
TEST_F(PermissionsPageTest, whereTheDesktopAsksAtFirstUseAGrantedRowSaysWhatItWillAsk)
{
    const QString asked =
        QStringLiteral("The first time a tool looks at the screen, GNOME asks whether applications "
                       "may take screenshots: choose Allow.");
    // The permission counts as granted here, yet the probe has a sentence for its first use; that
    // sentence has to replace the usual assurance.
    probe->granted[Permission::screenRecording] = true;
    probe->firstUse[Permission::screenRecording] = asked;
    auto& c = makeCaddow();
    probe->opensSettings = false;
    PermissionsPage page(c);
    page.button(Permission::screenRecording)->click();
    auto* howTo = page.findChild<QLabel*>(QStringLiteral("howTo:screenRecording"));
    ASSERT_NE(howTo, nullptr);
    EXPECT_EQ(howTo->text(), asked);
    // The tour's line is asked for without building a tour, from the permission and a granted
    // flag. It has to agree with the page's row, while accessibility, with no first-use sentence
    // set, keeps the usual text.
    EXPECT_EQ(PermissionTourView::hereLine(Permission::screenRecording, true), asked);
    EXPECT_EQ(PermissionTourView::hereLine(Permission::accessibility, true),
              QStringLiteral("This session already gives it, so nothing will ask."));
}

// The button's text changes with the grant but its effect does not: both presses reach the probe
// as the same request, hence the two equal entries expected below.
TEST_F(PermissionsPageTest, theFinderExtensionButtonAlwaysShowsTheExtensionManagement)
{
    Caddow& c = makeCaddow();
    PermissionsPage page(c);
    EXPECT_EQ(page.button(Permission::finderExtension)->text(), QStringLiteral("Turn On…"));
    page.button(Permission::finderExtension)->click();
    probe->granted[Permission::finderExtension] = true;
    c.refreshPermissions();
    EXPECT_EQ(page.button(Permission::finderExtension)->text(), QStringLiteral("Open Settings"));
    page.button(Permission::finderExtension)->click();
    EXPECT_EQ(probe->requested,
              (std::vector<Permission>{Permission::finderExtension, Permission::finderExtension}));
    EXPECT_TRUE(opener->opened.isEmpty());
}
} // namespace
