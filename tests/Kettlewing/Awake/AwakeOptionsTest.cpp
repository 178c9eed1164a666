/*
 * Checks the Awake options pane against a real AwakeController built over fakes. Choices made in
 * the pane must reach the controller and the stored preferences, and changes made on the
 * controller must show up in the pane. Preferences a test wants to find at the start have to be
 * stored before make(), which builds the controller and then the pane on top of it.
 */
#include "Kettlewing/Awake/AwakeOptions.h"

#include "Kettlewing/Awake/AwakeController.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakePowerAssertion.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/MemoryDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Whole seconds, so that an end such as optionsClock + 7200 can be compared exactly.
constexpr double optionsClock = 1'800'000'000.0;

class AwakeOptionsTest : public ::testing::Test {
protected:
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(optionsClock);
    std::shared_ptr<FakePowerAssertion> power = std::make_shared<FakePowerAssertion>();
    std::unique_ptr<AwakeController> awake;
    // Declared after the controller and so destroyed before it: the pane works on a plain pointer
    // to the controller and must not outlive it.
    std::unique_ptr<AwakeOptions> pane;

    // Separate from the fixture's construction so that a test can store preferences first; the
    // controller reads them while it is being built.
    void make()
    {
        awake =
            std::make_unique<AwakeController>(defaults, clock, power, std::make_shared<FakeRunningApps>());
        pane = std::make_unique<AwakeOptions>(awake.get());
    }
    // Picks an entry the way a user does: the choice reports it as activated.
    static void choose(QComboBox* box, const QString& text)
    {
        const int i = box->findText(text);
        // A failed ASSERT leaves only this helper, not the test that called it. It prints the
        // missing text, and the expectations after the call then fail too.
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is
        // sent by hand after the index is in place.
        Q_EMIT box->activated(i);
    }
    // Collects the texts in the order shown, so comparing the lists checks both wording and order.
    static QStringList entries(const QComboBox* box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
};

TEST_F(AwakeOptionsTest, shouldShowTheRowsAndTheDefaults)
{
    make();
    // Labels are searched by text and not by position, so moving rows around doesn't break this
    // test.
    const auto labels = pane->findChildren<QLabel*>();
    QStringList texts;
    for (const auto* l : labels)
        texts << l->text();
    EXPECT_TRUE(texts.contains("Options"));
    EXPECT_TRUE(texts.contains("The shortcut keeps the computer awake"));
    EXPECT_TRUE(texts.contains("A watched download is done after"));
    EXPECT_TRUE(texts.contains(
        "Awake asks the system not to sleep. Closing the lid still sleeps most computers unless "
        "a display is connected; that is the system's rule, not Kettlewing's."));
    EXPECT_EQ(pane->keepDisplayOnSwitch()->text(), "Keep the screen on too (not just the computer)");
    EXPECT_TRUE(pane->keepDisplayOnSwitch()->isChecked());
    EXPECT_EQ(entries(pane->shortcutChoice()),
              (QStringList{"until I turn it off", "for 30 minutes", "for 1 hour", "for 2 hours",
                           "for 4 hours", "for 8 hours"}));
    EXPECT_EQ(entries(pane->quietChoice()),
              (QStringList{"1 minute without changes", "2 minutes without changes",
                           "5 minutes without changes", "10 minutes without changes"}));
    EXPECT_EQ(pane->shortcutChoice()->currentText(), "until I turn it off");
    EXPECT_EQ(pane->quietChoice()->currentText(), "2 minutes without changes");
    // Filling the boxes and setting their first entry must not be taken for a choice, or opening
    // the pane would store the defaults.
    EXPECT_EQ(defaults->writes(), 0) << "showing the pane stores nothing";
}

TEST_F(AwakeOptionsTest, shouldStoreTheChosenShortcutLengthForTheNextPress)
{
    make();
    // The entry stands for 120 minutes. The next shortcut press turns that into an end 120 * 60 =
    // 7200 s from now.
    choose(pane->shortcutChoice(), "for 2 hours");
    EXPECT_EQ(defaults->integer("awake.shortcutMinutes"), 120);
    awake->toggleFromShortcut();
    EXPECT_EQ(awake->plan(), AwakePlan::until(optionsClock + 7200));
}

TEST_F(AwakeOptionsTest, shouldStoreTheQuietTimeForWatchesStartedLater)
{
    make();
    // No check runs in this test, so it doesn't matter whether the path exists.
    awake->start(AwakePlan::whileChanging("/tmp/x", 120));
    choose(pane->quietChoice(), "10 minutes without changes");
    EXPECT_EQ(defaults->integer("awake.quietSeconds"), 600);
    // The quiet time is part of the plan from its start, so the new 600 s leave the running watch
    // at 120.
    EXPECT_EQ(awake->plan(), AwakePlan::whileChanging("/tmp/x", 120)) << "the running watch keeps its own";
}

TEST_F(AwakeOptionsTest, shouldSwapTheAssertionKindWithoutEndingThePlan)
{
    make();
    awake->start(AwakePlan::indefinitely());
    // A real click, so the switch's own signal has to carry the change to the controller.
    QTest::mouseClick(pane->keepDisplayOnSwitch(), Qt::LeftButton);
    EXPECT_FALSE(pane->keepDisplayOnSwitch()->isChecked());
    EXPECT_EQ(defaults->boolValue("awake.keepDisplayOn"), false);
    // The first was taken by the start, the second by the click; only one is still live.
    ASSERT_EQ(power->taken.size(), 2u);
    EXPECT_TRUE(power->taken[0]->keepDisplayOn);
    EXPECT_FALSE(power->taken[1]->keepDisplayOn);
    EXPECT_EQ(power->live(), 1);
    EXPECT_TRUE(awake->isOn());
}

TEST_F(AwakeOptionsTest, shouldShowNoEntryForAValueWrittenByOtherMeansUntilOneIsChosen)
{
    // Neither 45 minutes nor 7 seconds is among the entries. The controller accepts such values as
    // stored, so the boxes have to show no selection (index -1) instead of a wrong one.
    defaults->setInteger("awake.shortcutMinutes", 45);
    defaults->setInteger("awake.quietSeconds", 7);
    make();
    EXPECT_EQ(pane->shortcutChoice()->currentIndex(), -1);
    EXPECT_EQ(pane->quietChoice()->currentIndex(), -1);
    choose(pane->shortcutChoice(), "for 30 minutes");
    // Choosing an entry replaces the 45 that had no entry of its own.
    EXPECT_EQ(awake->shortcutMinutes(), 30);
}

TEST_F(AwakeOptionsTest, shouldFollowChangesMadeElsewhere)
{
    make();
    // These calls go past the pane, which must update its widgets from the controller: 480 minutes
    // is the 8 hour entry and 60 seconds the 1 minute entry.
    awake->setKeepDisplayOn(false);
    awake->setShortcutMinutes(480);
    awake->setQuietSeconds(60);
    EXPECT_FALSE(pane->keepDisplayOnSwitch()->isChecked());
    EXPECT_EQ(pane->shortcutChoice()->currentText(), "for 8 hours");
    EXPECT_EQ(pane->quietChoice()->currentText(), "1 minute without changes");
}

} // namespace
