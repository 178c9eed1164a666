/*
 * These tests drive a ShortcutGuide over faked services and look at the panel it puts up, by
 * finding labels through their object names. Showing takes two stages: the guide hands a menu read
 * to the background service, and the panel comes when that read is done. The fixture queues the
 * reads in a vector, so a test can act between the two stages. Holding Super is simulated by
 * setting the pointer state, then calling poll() by hand as the fake clock moves. The last test
 * needs no guide and lays out GuideView and GuidePanel directly.
 */
#include "Kettlewing/Guide/ShortcutGuide.h"

#include "Kettlewing/Guide/GuideView.h"
#include "WindowToolsFixture.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

constexpr qint64 appPid = 500;

// The result is unwrapped without a check, so the binding has to be one that fromBinding can
// parse.
MenuKey qt(const char* binding)
{
    return MenuKeys::fromBinding(QString::fromUtf8(binding)).value();
}

struct GuideTest : ::testing::Test, WindowToolsFixture {
    // Each pair is the work of a read and then its completion, in the order the guide asked for
    // them.
    std::vector<std::pair<std::function<void()>, std::function<void()>>> reads;
    bool on = true;

    // Window 7 has the focus and appPid, which makes Fixture the front app. The menus include two
    // items that should not be listed: Keyless has no key, and Help's only item has no title.
    GuideTest()
    {
        apps->apps = {{u"org.example.Fixture"_qs, u"Fixture"_qs, appPid}};
        apps->desktopWindows = {
            {7, QRectF(0, 0, 500, 500), 0, appPid, u"Main"_qs, u"org.example.Fixture"_qs}};
        apps->focused = 7;
        menus->setMenus(
            appPid,
            {{u"File"_qs,
              {{u"Save"_qs, qt("Ctrl+S")},
               {u"Reopen Closed Window"_qs, qt("Ctrl+Shift+T")},
               {u"As PDF"_qs, qt("Ctrl+Alt+P"), true}}},
             {u"Edit"_qs, {{u"Find Next"_qs, qt("F3")}, {u"Start"_qs, qt("Alt+Home")}, {u"Keyless"_qs, {}}}},
             {u"Help"_qs, {{u""_qs, qt("F1")}}}});
    }

    // The isOn and background functions capture this, so flipping `on` later reaches a guide
    // already made, and the guide must not outlive the fixture.
    std::unique_ptr<ShortcutGuide> make()
    {
        ShortcutGuide::Services s;
        s.defaults = defaults;
        s.clock = clock;
        s.apps = apps;
        s.menus = menus;
        s.keys = keys;
        s.isOn = [this] { return on; };
        s.shortcutText = [] { return u"⌃⌥⌘/"_qs; };
        // Reads finish when the test says.
        s.background = [this](std::function<void()> work, std::function<void()> done) {
            reads.emplace_back(std::move(work), std::move(done));
        };
        s.ownPid = 1;
        return std::make_unique<ShortcutGuide>(s);
    }
    void finishReads()
    {
        // The queue is emptied before anything runs, so a read requested by a completion lands in
        // the fresh queue and can't disturb this loop.
        auto pending = std::move(reads);
        reads.clear();
        for (auto& [work, done] : pending) {
            work();
            done();
        }
    }
    QString text(QWidget* panel, const char* name)
    {
        return panel->findChild<QLabel*>(QLatin1String(name))->text();
    }
    // Sets both modifiers at once, so hold(false) also lifts Shift. The guide learns of it at its
    // next poll().
    void hold(bool command, bool shift = false)
    {
        apps->pointerState.super = command;
        apps->pointerState.shift = shift;
    }
};

TEST_F(GuideTest, ShowsTheFrontAppsShortcutsByMenu)
{
    auto guide = make();
    guide->toggle();
    // toggle() has only queued the read, so there is nothing to show yet.
    EXPECT_EQ(guide->panel(), nullptr);
    finishReads();
    QWidget* panel = guide->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(text(panel, "title"), u"Fixture shortcuts"_qs);
    EXPECT_EQ(text(panel, "hint"), u"Press ⌃⌥⌘/ again to close"_qs);
    QStringList keys;
    for (QLabel* l : panel->findChildren<QLabel*>(u"keys"_qs))
        keys << l->text();
    // Five of the seven items remain, in menu order. Ctrl+Shift+T becomes ⌃⇧T and Alt+Home becomes
    // ⌥↖.
    EXPECT_EQ(keys, (QStringList{u"⌃S"_qs, u"⌃⇧T"_qs, u"⌃⌥P"_qs, u"F3"_qs, u"⌥↖"_qs}));
    QStringList titles;
    for (QLabel* l : panel->findChildren<QLabel*>(u"menuTitle"_qs))
        titles << l->text();
    // Titles are drawn in capitals, and Help gets no heading because none of its items is listed.
    EXPECT_EQ(titles, (QStringList{u"FILE"_qs, u"EDIT"_qs}));
    guide->toggle();
    EXPECT_EQ(guide->panel(), nullptr);
}

// From the settings window, one of ours, the guide is for the window the user had before it:
// the frontmost of the other apps' ordinary windows; a panel kept above them is none.
TEST_F(GuideTest, ShownFromOurOwnWindowItIsForTheWindowBehindIt)
{
    // Window 3 has our own pid, 1. Window 5 belongs to pid 900 but has 3 where ordinary windows
    // have 0, so the search passes both and ends at window 7.
    apps->desktopWindows = {{3, QRectF(0, 0, 800, 600), 0, 1, u"Settings"_qs, u"kettlewing"_qs},
                            {5, QRectF(0, 0, 100, 30), 3, 900, u"Panel"_qs, u"panel"_qs},
                            {7, QRectF(0, 0, 500, 500), 0, appPid, u"Main"_qs, u"org.example.Fixture"_qs}};
    apps->focused = 3;
    auto guide = make();
    guide->show();
    finishReads();
    EXPECT_EQ(guide->panel(), nullptr) << "the front app is ours";
    EXPECT_TRUE(guide->showForPrevious());
    finishReads();
    ASSERT_NE(guide->panel(), nullptr);
    EXPECT_EQ(text(guide->panel(), "title"), u"Fixture shortcuts"_qs);
    guide->hide();

    // Only our window and the raised panel are left, so the call reports failure and queues no
    // read.
    apps->desktopWindows.removeLast();
    EXPECT_FALSE(guide->showForPrevious());
    EXPECT_TRUE(reads.empty());
}

TEST_F(GuideTest, AppWithoutMenusSaysSo)
{
    // The menus set in the constructor can't be read now, yet the panel still comes up, with an
    // explanation in place of the rows.
    menus->setStalled(appPid, true);
    auto guide = make();
    guide->show();
    finishReads();
    ASSERT_NE(guide->panel(), nullptr);
    EXPECT_EQ(text(guide->panel(), "empty"),
              u"Fixture shows no menu shortcuts, or doesn't let Kettlewing read its menus."_qs);
}

TEST_F(GuideTest, OnlyTheLatestReadPresents)
{
    auto guide = make();
    guide->show();
    guide->show();
    // A second show() doesn't wait for the first or replace it: both reads run, and only the newer
    // may present.
    ASSERT_EQ(reads.size(), 2u);
    // The older read finishing last shows nothing.
    auto older = std::move(reads[0]);
    auto newer = std::move(reads[1]);
    reads.clear();
    newer.first();
    newer.second();
    QWidget* shown = guide->panel();
    ASSERT_NE(shown, nullptr);
    older.first();
    older.second();
    EXPECT_EQ(guide->panel(), shown);
}

TEST_F(GuideTest, HoldingSuperAloneShowsAndLettingGoHides)
{
    // Stored before start(), which begins polling only if the option is on.
    defaults->setBool(u"guide.holdCommand"_qs, true);
    auto guide = make();
    guide->start();
    EXPECT_TRUE(guide->isPolling());
    EXPECT_TRUE(keys->watching());
    hold(true);
    // Ten polls cover 0.0 to 0.9 s of holding, and the one after the loop comes at 1.0 s, by which
    // time a single read has been asked for.
    for (int i = 0; i < 10; ++i) {
        guide->poll();
        clock->advance(0.1);
    }
    guide->poll();
    ASSERT_EQ(reads.size(), 1u);
    guide->poll();
    EXPECT_EQ(reads.size(), 1u);
    finishReads();
    ASSERT_NE(guide->panel(), nullptr);
    EXPECT_EQ(text(guide->panel(), "hint"), u"Let go of ⌘ to close"_qs);
    // Shift would spoil a hold that is still being timed, but once the guide is up only letting go
    // of Super closes it.
    hold(true, true);
    guide->poll();
    EXPECT_NE(guide->panel(), nullptr);
    hold(false);
    guide->poll();
    EXPECT_EQ(guide->panel(), nullptr);
}

TEST_F(GuideTest, ReadEndingAfterSuperWentUpShowsNothing)
{
    defaults->setBool(u"guide.holdCommand"_qs, true);
    auto guide = make();
    guide->start();
    hold(true);
    for (int i = 0; i < 11; ++i) {
        guide->poll();
        clock->advance(0.1);
    }
    ASSERT_EQ(reads.size(), 1u);
    hold(false);
    // This poll sees Super released while the read is still pending, so the completion that
    // follows must not open a panel.
    guide->poll();
    finishReads();
    EXPECT_EQ(guide->panel(), nullptr);
}

TEST_F(GuideTest, KeyDownDuringTheHoldRestartsTheSecond)
{
    defaults->setBool(u"guide.holdCommand"_qs, true);
    auto guide = make();
    guide->start();
    hold(true);
    for (int i = 0; i < 8; ++i) {
        guide->poll();
        clock->advance(0.1);
    }
    // The clock stands at 0.8 s and the key went down at 0.75 s. The next nine polls run from 0.8
    // to 1.6 s, past the original second but short of 1.75 s. The last three, at 1.7 to 1.9 s,
    // cross it and ask for one read.
    keys->keyDown(clock->now() - 0.05); // ⌘C
    for (int i = 0; i < 9; ++i) {
        guide->poll();
        clock->advance(0.1);
    }
    EXPECT_TRUE(reads.empty());
    for (int i = 0; i < 3; ++i) {
        guide->poll();
        clock->advance(0.1);
    }
    EXPECT_EQ(reads.size(), 1u);
}

TEST_F(GuideTest, TheOptionStartsAndStopsThePoll)
{
    auto guide = make();
    guide->start();
    EXPECT_FALSE(guide->isPolling());
    guide->setHoldCommand(true);
    EXPECT_TRUE(guide->isPolling());
    EXPECT_EQ(defaults->boolValue(u"guide.holdCommand"_qs), true);
    on = false;
    // The stored value is already true. Setting it again still has to consult isOn, which now says
    // no, and stop both the poll and the key watch.
    guide->setHoldCommand(true);
    EXPECT_FALSE(guide->isPolling());
    EXPECT_FALSE(keys->watching());
}

} // namespace

namespace {

TEST(GuideView, ShowsEighteenRowsOfALongMenuAndFitsTheScreen)
{
    MenuGroup big{u"Tools"_qs, {}};
    for (int i = 0; i < 40; ++i)
        big.second << MenuShortcut{u"Tools"_qs, QStringLiteral("Item %1").arg(i), u"⌘A"_qs};
    QList<MenuGroup> groups{big};
    for (int g = 0; g < 5; ++g)
        groups << MenuGroup{QStringLiteral("M%1").arg(g), big.second};
    const GuideView view(u"Big"_qs, groups, QString());
    // Each of the six menus has 40 items and shows 18 of them, 108 key labels in all.
    EXPECT_EQ(view.findChildren<QLabel*>(u"keys"_qs).size(), 6 * 18);
    // Six menus weighing 20 each: 30 lines a column, two menus in each of three.
    EXPECT_EQ(view.findChildren<QWidget*>(u"column"_qs).size(), 3);

    QWidget* panel = GuidePanel::present(u"Big"_qs, groups, QString());
    ASSERT_NE(panel, nullptr);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(panel->width(), area.width() - 80);
    EXPECT_LE(panel->height(), area.height() - 80);
    EXPECT_EQ(panel->windowTitle(), u"Big shortcuts"_qs);
    // No guide owns this panel, so the test deletes it.
    delete panel;
}

} // namespace
