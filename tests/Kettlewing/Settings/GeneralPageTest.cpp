/*
 * Checks the General settings page through the widgets it exposes. The fixture builds a page over
 * a chosen Updates object and records the window and feedback requests the page sends through its
 * callbacks. The tests click buttons and toggles, then compare the page with the state behind it:
 * the login registration, the update settings and the stored preferences. Changes made behind the
 * page's back must show up as well, either at once or when the page is shown again.
 */
#include "Kettlewing/Settings/GeneralPage.h"

#include "Kettlewing/Menu/MenuSettings.h"
#include "Kettlewing/Settings/KeyCard.h"
#include "Kettlewing/Settings/SettingsLook.h"
#include "SettingsFixture.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
class GeneralPageTest : public SettingsFixture {
protected:
    std::unique_ptr<GeneralPage> makePage(Updates& u)
    {
        Caddow& c = makeCaddow();
        // The callbacks write into members of the fixture, so the page must not outlive it; being
        // a local of each test, it is destroyed first. The Updates object is a parameter so that a
        // test can choose one with a feed.
        return std::make_unique<GeneralPage>(
            c, u, *iconTheme,
            GeneralPage::Actions{[this](const QString& id) { windows << id; },
                                 [this](FeedbackKind kind) { feedback.push_back(kind); }});
    }
    QStringList windows;
    std::vector<FeedbackKind> feedback;
};

TEST_F(GeneralPageTest, holdsItsBlocksInOrder)
{
    auto page = makePage(updates);
    auto* v = qobject_cast<QVBoxLayout*>(page->layout());
    ASSERT_NE(v, nullptr);
    auto* title = qobject_cast<PageTitle*>(v->itemAt(0)->widget());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->titleLabel()->text(), QStringLiteral("General"));
    EXPECT_EQ(title->subtitleLabel()->text(),
              QStringLiteral("How Kettlewing looks, starts and stays up to date."));
    EXPECT_NE(qobject_cast<IconColorSettings*>(v->itemAt(1)->widget()), nullptr);
    EXPECT_NE(qobject_cast<MenuOrderSettings*>(v->itemAt(2)->widget()), nullptr);
    EXPECT_NE(qobject_cast<KeyCardSettings*>(v->itemAt(3)->widget()), nullptr);
    // The toggle sits inside a block, so its parent is compared with the layout item. Inserting a
    // block shifts these indices.
    EXPECT_EQ(page->loginToggle()->parentWidget(), v->itemAt(4)->widget());
    EXPECT_EQ(page->bugButton()->parentWidget(), v->itemAt(6)->widget());
    EXPECT_EQ(page->showWelcomeButton()->parentWidget(), v->itemAt(7)->widget());
    const QStringList all = texts(page.get());
    for (const char* text :
         {"Updates", "Help shape Kettlewing",
          "Reports go to Orrindale. They never include your files or what's on your screen.",
          "Show the welcome screen again"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(page->loginToggle()->text(), QStringLiteral("Open Kettlewing when you log in"));
    EXPECT_EQ(page->bugButton()->text(), QStringLiteral("Report a Bug"));
    EXPECT_EQ(page->featureButton()->text(), QStringLiteral("Request a Feature"));
}

TEST_F(GeneralPageTest, loginToggleShowsWhatTheSystemDidAndTheReasonWhenItRefused)
{
    auto page = makePage(updates);
    page->show();
    EXPECT_FALSE(page->loginToggle()->isChecked());
    // isHidden() reports the label's own flag and does not depend on whether its parents are on
    // screen.
    EXPECT_TRUE(page->loginError()->isHidden());

    page->loginToggle()->click();
    EXPECT_EQ(login->registerCalls, 1);
    EXPECT_TRUE(page->loginToggle()->isChecked());

    login->error = QStringLiteral("the autostart folder is read-only");
    // The click itself unticks the box, so when the system refuses, the page must tick it again to
    // match the registration.
    page->loginToggle()->click();
    EXPECT_EQ(login->unregisterCalls, 1);
    EXPECT_TRUE(page->loginToggle()->isChecked()) << "still registered: the toggle shows the real state";
    EXPECT_FALSE(page->loginError()->isHidden());
    EXPECT_EQ(page->loginError()->text(),
              QStringLiteral("The system didn't allow it: the autostart folder is read-only"));

    login->error.clear();
    page->loginToggle()->click();
    EXPECT_FALSE(page->loginToggle()->isChecked());
    EXPECT_TRUE(page->loginError()->isHidden()) << "a later success removes the text";

    // Registered elsewhere while the page was away: read anew when shown.
    page->hide();
    login->registerApp();
    page->show();
    EXPECT_TRUE(page->loginToggle()->isChecked());
}

TEST_F(GeneralPageTest, withoutAnUpdateFeedOnlyTheExplanationShows)
{
    auto page = makePage(updates);
    // Without a feed these controls are not merely hidden: the accessors return null, so callers
    // must check before using them.
    EXPECT_EQ(page->automaticToggle(), nullptr);
    EXPECT_EQ(page->checkNowButton(), nullptr);
    ASSERT_NE(page->noFeedLabel(), nullptr);
    EXPECT_TRUE(page->noFeedLabel()->text().startsWith(
        QStringLiteral("This build doesn't have an update feed yet. ")));
}

TEST_F(GeneralPageTest, withAFeedTheToggleAndCheckNowShowAndTheLastCheckAppearsOnceThereIsOne)
{
    Updates withFeed({QStringLiteral("https://example.test/feed.json"), QStringLiteral("a2V5")});
    auto page = makePage(withFeed);
    page->show();
    EXPECT_EQ(page->noFeedLabel(), nullptr);
    ASSERT_NE(page->automaticToggle(), nullptr);
    EXPECT_EQ(page->automaticToggle()->text(), QStringLiteral("Check for updates automatically"));
    EXPECT_EQ(page->checkNowButton()->text(), QStringLiteral("Check Now"));
    EXPECT_TRUE(page->lastCheckedLabel()->isHidden()) << "no date before the first check";

    page->automaticToggle()->click();
    EXPECT_TRUE(withFeed.automaticallyChecks());
    EXPECT_TRUE(page->automaticToggle()->isChecked());

    // Writing the preference sets the last check without running one. The next line then changes
    // the object from outside the page, and the toggle and the date label are expected to have
    // caught up after it.
    prefs->setValue(QString::fromLatin1(Updates::lastCheckKey), 800'000'000.0);
    withFeed.setAutomaticallyChecks(false);
    EXPECT_FALSE(page->automaticToggle()->isChecked());
    EXPECT_FALSE(page->lastCheckedLabel()->isHidden());
    EXPECT_TRUE(page->lastCheckedLabel()->text().startsWith(QStringLiteral("Last checked ")));
    // Compared through the page's own formatter, so no fixed date text is needed here.
    EXPECT_EQ(page->lastCheckedLabel()->text(), GeneralPage::lastCheckedText(*withFeed.lastCheck()));
    withFeed.setAutomaticallyChecks(false);
}

TEST_F(GeneralPageTest, feedbackButtonsOpenTheirKindAndShowOpensTheWelcome)
{
    auto page = makePage(updates);
    page->bugButton()->click();
    page->featureButton()->click();
    EXPECT_EQ(feedback, (std::vector<FeedbackKind>{FeedbackKind::bug, FeedbackKind::feature}));
    // Set to true beforehand, since a page that cleared the flag would otherwise go unnoticed.
    prefs->setBool(QStringLiteral("welcomeDone"), true);
    page->showWelcomeButton()->click();
    EXPECT_EQ(windows, QStringList{QStringLiteral("welcome")});
    EXPECT_EQ(prefs->boolValue(QStringLiteral("welcomeDone")), true) << "Show leaves the flag alone";
}
} // namespace
