/*
 * Runs the settings and welcome windows together with the shell that opens them. installSettings
 * is called before a window is opened, so that the windows asked for by name show their pages.
 * From there the test follows the buttons: from the welcome to the settings, then from the General
 * page to the feedback window and back to the welcome.
 */
#include "Kettlewing/Settings/InstallSettings.h"

#include "Kettlewing/Settings/SettingsWindow.h"
#include "Kettlewing/Settings/WelcomeView.h"
#include "Kettlewing/Shell/Scenes.h"
#include "SettingsFixture.h"

#include <QPushButton>

namespace {
class InstallSettingsTest : public SettingsFixture {};

TEST_F(InstallSettingsTest, theShellsSettingsAndWelcomeWindowsShowTheirPagesAndTheWelcomeOpensTheSettings)
{
    Caddow& c = makeCaddow();
    Scenes scenes(updates);
    installSettings(scenes, updates, c);

    QWidget* welcome = scenes.openWindow(QStringLiteral("welcome"));
    ASSERT_NE(welcome, nullptr);
    auto* view = welcome->findChild<WelcomeView*>();
    ASSERT_NE(view, nullptr);
    view->setPage(2);
    view->openSettingsButton()->click();
    EXPECT_FALSE(welcome->isVisible());
    EXPECT_EQ(prefs->boolValue(QStringLiteral("welcomeDone")), true);

    QWidget* settings = scenes.window(QStringLiteral("settings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    auto* root = settings->findChild<SettingsWindow*>();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->selection(), SettingsPage::general());

    // The General page's buttons reach the shell's windows.
    auto* general = qobject_cast<GeneralPage*>(root->currentPage());
    ASSERT_NE(general, nullptr);
    // The form itself is the feedback area's; a stand-in shows the button reaches the shell.
    Scenes::setFeedbackContent([](FeedbackKind) { return new QLabel(QStringLiteral("form")); });
    general->featureButton()->click();
    EXPECT_NE(scenes.feedbackWindow(FeedbackKind::feature), nullptr);
    // The content factory is static and would outlive this test, so it is emptied once the
    // feedback window has been checked.
    Scenes::setFeedbackContent({});
    general->showWelcomeButton()->click();
    EXPECT_TRUE(welcome->isVisible());
    // The welcome window from the start is reused: it was left on page 2 and must come back on
    // page 0.
    EXPECT_EQ(view->page(), 0);
    settings->close();
    welcome->close();
}
} // namespace
