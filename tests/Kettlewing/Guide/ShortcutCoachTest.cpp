/*
 * Plays menu use by mouse and keyboard on fakes and checks when ShortcutCoach shows a tip, how it
 * counts them and what its options pane makes of the counts. A pick needs an item of the watched
 * app, a mouse-up and then the menu closing less than 0.6 s later, in that order; `mousePick`
 * plays the whole course and most tests build on it. Tips are counted per app and item in the
 * coach.memory setting, which also holds what the user silenced. The pane shows the same coach's
 * state and changes it through its buttons.
 */
#include "Kettlewing/Coach/ShortcutCoach.h"

#include "Kettlewing/Coach/CoachViews.h"
#include "Platform/Fake/FakeAppCatalog.h"
#include "Platform/Platform.h"
#include "WindowToolsFixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

constexpr qint64 mailPid = 300;
constexpr qint64 trayPid = 400;
// Control without Command, so its shortcut reads ⌃S with no Command sign. The item below has no
// key and can never give a tip.
const AppMenuItem save{QString(), u"Save"_qs,
                       MenuKey{u"s"_qs, {}, MenuKeys::controlBit | MenuKeys::noCommandBit}};
const AppMenuItem about{QString(), u"About"_qs, std::nullopt};

struct CoachTest : ::testing::Test, WindowToolsFixture {
    CoachTest()
    {
        apps->apps = {{u"org.example.Mail"_qs, u"Mail"_qs, mailPid}, {u"tray"_qs, u"Tray"_qs, trayPid}};
        apps->desktopWindows = {{7, QRectF(0, 0, 500, 500), 0, mailPid, u"Inbox"_qs, u"org.example.Mail"_qs}};
        // The focused window belongs to Mail, so that is the app a coach watches as soon as it
        // starts.
        apps->focused = 7;
    }

    std::unique_ptr<ShortcutCoach> make()
    {
        ShortcutCoach::Services s;
        s.defaults = defaults;
        s.clock = clock;
        s.apps = apps;
        s.menus = menus;
        s.pointer = pointer;
        s.log = log;
        s.toast = [this](const QString& t, const QString& d) { toasts.emplace_back(t, d); };
        s.ownPid = 1;
        return std::make_unique<ShortcutCoach>(s);
    }

    // Hover the item, click it, the menu closes `closeAfter` later.
    void mousePick(const AppMenuItem& item, double closeAfter = 0.05, qint64 pid = mailPid)
    {
        // The order matters: selection, mouse-up, close. With `closeAfter` at 0.6 or more the
        // close no longer belongs to the click.
        menus->select(pid, item);
        clock->advance(0.3);
        pointer->release(QPointF(10, 10));
        clock->advance(closeAfter);
        menus->closeMenu(pid);
        // Lets this mouse-up grow older than the 0.6 s limit, so that the next pick in a test
        // can't be explained by it.
        clock->advance(1);
    }
};

TEST_F(CoachTest, MousePickShowsTheShortcutAndCountsIt)
{
    auto coach = make();
    coach->start();
    EXPECT_EQ(coach->observedPid(), mailPid);
    mousePick(save);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].first, u"⌃S"_qs);
    EXPECT_EQ(toasts[0].second, u"Next time: Save, in Mail"_qs);
    // The key joins app id and item title, so the same item in another app is counted apart.
    EXPECT_EQ(coach->memory().shown.value(u"org.example.Mail|Save"_qs), 1);
    ASSERT_TRUE(coach->lastTip());
    EXPECT_EQ(coach->lastTip()->keys, u"⌃S"_qs);
    // Saved right after the tip and readable again, without stopping the coach.
    EXPECT_TRUE(CoachMemory::fromJson(defaults->value(u"coach.memory"_qs)).has_value());
}

TEST_F(CoachTest, PaddedMenuTitlesAreShownAndCountedTrimmed)
{
    auto coach = make();
    coach->start();
    const AppMenuItem padded{QString(), u"Select All      "_qs,
                             MenuKey{u"a"_qs, {}, MenuKeys::controlBit | MenuKeys::noCommandBit}};
    mousePick(padded);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].second, u"Next time: Select All, in Mail"_qs);
    // Trimmed in the key as well, so the padding doesn't become part of what is remembered.
    EXPECT_EQ(coach->memory().shown.value(u"org.example.Mail|Select All"_qs), 1);
}

TEST_F(CoachTest, KeyboardPicksSlowMenusAndItemsWithoutKeysShowNothing)
{
    auto coach = make();
    coach->start();
    // Keyboard: selected and closed with no mouse-up.
    menus->select(mailPid, save);
    clock->advance(0.2);
    menus->closeMenu(mailPid);
    clock->advance(1);
    // The menu closing exactly 0.6 s after the mouse-up is too late.
    mousePick(save, 0.6);
    // An item without a shortcut clears the one picked just before.
    menus->select(mailPid, save);
    mousePick(about);
    EXPECT_TRUE(toasts.empty());
    EXPECT_TRUE(coach->memory().shown.isEmpty());
}

TEST_F(CoachTest, HoveringAnItemAfterAnotherMenuClosedIsNoPick)
{
    auto coach = make();
    coach->start();
    // A click on File, then along the bar to Edit (File's menu closes) and over one of its
    // items: nothing was picked, though a close and a mouse-up are both recent.
    pointer->release(QPointF(15, 10));
    clock->advance(0.1);
    menus->closeMenu(mailPid);
    clock->advance(0.1);
    menus->select(mailPid, save);
    clock->advance(1);
    EXPECT_TRUE(toasts.empty());
    // Clicked in the end: its menu closes after it, and that is a pick.
    menus->select(mailPid, save);
    pointer->release(QPointF(40, 60));
    clock->advance(0.05);
    menus->closeMenu(mailPid);
    EXPECT_EQ(toasts.size(), 1u);
}

TEST_F(CoachTest, JustUnderTheLimitCounts)
{
    auto coach = make();
    coach->start();
    mousePick(save, 0.599);
    EXPECT_EQ(toasts.size(), 1u);
}

TEST_F(CoachTest, LimitQuietAppsAndMute)
{
    auto coach = make();
    coach->start();
    // The default limit is 3, so the fourth pick stays silent, and the one item that reached three
    // counts as learned.
    for (int i = 0; i < 4; ++i)
        mousePick(save);
    EXPECT_EQ(toasts.size(), 3u);
    EXPECT_EQ(coach->memory().learned(3), 1);

    // Zero means no limit: the item already shown three times gives a tip again.
    coach->setLimit(0);
    mousePick(save);
    EXPECT_EQ(toasts.size(), 4u);
    // Muting acts on the item of the last tip and holds even with no limit. It also forgets the
    // tip, so it can't be muted twice.
    coach->muteLast();
    EXPECT_FALSE(coach->lastTip());
    mousePick(save);
    EXPECT_EQ(toasts.size(), 4u);

    CoachMemory quiet;
    quiet.quietApps.insert(u"org.example.Mail"_qs);
    // Replaces the whole memory, the mute included. The silence that follows is therefore due to
    // the quiet app alone, and nothing is counted for it either.
    coach->setMemory(quiet);
    mousePick(save);
    EXPECT_EQ(toasts.size(), 4u);
    EXPECT_TRUE(coach->memory().shown.isEmpty());
}

TEST_F(CoachTest, ItemUnderThePointerMustBelongToTheWatchedApp)
{
    auto coach = make();
    coach->start();
    // A tray menu of another app under the pointer is never filed under Mail.
    menus->setItemUnderPointer(trayPid, save);
    pointer->release(QPointF(5, 5));
    menus->closeMenu(mailPid);
    EXPECT_TRUE(toasts.empty());
    // Mail's own item under the pointer counts even without a selection event.
    menus->setItemUnderPointer(mailPid, save);
    // Puts the first mouse-up out of reach, so that only the next one can lead to the tip.
    clock->advance(1);
    pointer->release(QPointF(5, 5));
    clock->advance(0.1);
    menus->closeMenu(mailPid);
    EXPECT_EQ(toasts.size(), 1u);
}

TEST_F(CoachTest, FollowsTheFrontAppButNotOurOwnWindows)
{
    auto coach = make();
    coach->start();
    apps->desktopWindows << DesktopWindow{8, QRectF(), 0, trayPid, u"T"_qs, u"tray"_qs};
    apps->windowActivated(8);
    EXPECT_EQ(coach->observedPid(), trayPid);
    // Mail is given up when the watch moves, so one app is watched at a time.
    EXPECT_EQ(menus->watchedPids(), (QList<qint64>{trayPid}));
    // Process 1 is the ownPid given in `make`. Bringing our own window to the front leaves the
    // last app watched.
    apps->desktopWindows << DesktopWindow{9, QRectF(), 0, 1, u"Settings"_qs, u"kettlewing"_qs};
    apps->windowActivated(9);
    EXPECT_EQ(coach->observedPid(), trayPid);
    coach->stop();
    EXPECT_TRUE(menus->watchedPids().isEmpty());
    EXPECT_EQ(pointer->watching(), 0);
}

TEST_F(CoachTest, StoredSettingsAreReadWithCare)
{
    // A negative limit is refused and the default of 3 stands. In the memory, "shown" should hold
    // counts by key; a bare number makes the whole value unreadable, and the coach starts empty.
    defaults->setInteger(u"coach.limit"_qs, -2);
    defaults->setValue(u"coach.memory"_qs, QJsonObject{{u"shown"_qs, 3}});
    auto coach = make();
    EXPECT_EQ(coach->limit(), 3);
    EXPECT_TRUE(coach->memory().isEmpty());
    defaults->setInteger(u"coach.limit"_qs, 2);
    // Settings are read when a coach is made, so this takes a new one.
    EXPECT_EQ(make()->limit(), 2);

    coach->start();
    // The first tip is the first save, and the unreadable value is kept under its own key before
    // it is overwritten. Two coaches have read it by now, yet only one line is logged.
    mousePick(save);
    EXPECT_EQ(defaults->value(u"coach.memory.unreadable"_qs), QJsonValue(QJsonObject{{u"shown"_qs, 3}}));
    EXPECT_EQ(log->lines.size(), 1);
}

TEST_F(CoachTest, OptionsPaneCountsAndStartsOver)
{
    auto coach = make();
    coach->start();
    mousePick(save);
    CoachOptions pane(*coach);
    EXPECT_EQ(pane.countsLabel()->text(), u"1 tips shown, 0 learned, 0 turned off."_qs);
    EXPECT_FALSE(pane.lastTipRow()->isHidden());
    EXPECT_EQ(pane.lastTipLabel()->text(), u"Last tip: ⌃S  Save, in Mail"_qs);
    coach->muteLast();
    // Muting changes the open pane at once. The tip already shown stays counted; only the last
    // tip's row goes.
    EXPECT_EQ(pane.countsLabel()->text(), u"1 tips shown, 0 learned, 1 turned off."_qs);
    EXPECT_TRUE(pane.lastTipRow()->isHidden());
    pane.startOverButton()->click();
    EXPECT_TRUE(coach->memory().isEmpty());
    EXPECT_FALSE(pane.startOverButton()->isEnabled());
}

// Each quiet app by the name the user knows: installed apps by their menu name also while they
// aren't running, running ones by theirs, an id nothing knows as itself.
TEST_F(CoachTest, QuietAppsAreListedByTheirNames)
{
    auto catalog = std::make_shared<FakeAppCatalog>();
    // One name for each source: the catalog knows Editor, the running apps know Mail, and nothing
    // knows Gone, which keeps its id.
    catalog->idNames = {{u"org.example.Editor"_qs, u"Text Editor"_qs}};
    Platform::install<AppCatalog>(catalog);
    Platform::install<RunningApps>(apps);
    auto coach = make();
    CoachMemory memory;
    memory.quietApps = {u"org.example.Editor"_qs, u"org.example.Mail"_qs, u"org.example.Gone"_qs};
    coach->setMemory(memory);
    CoachOptions pane(*coach);
    QStringList names;
    for (QWidget* row : pane.quietRows())
        names << row->findChild<QLabel*>()->text();
    // The rows follow the ids, not the names shown: Editor, Gone, Mail.
    EXPECT_EQ(names, (QStringList{u"Text Editor"_qs, u"org.example.Gone"_qs, u"Mail"_qs}));
    Platform::reset();
}

// "Add an App" offers the apps the user works in: not Kettlewing itself, nor a panel's tray.
TEST_F(CoachTest, AddAnAppOffersOnlyOtherAppsWithOrdinaryWindows)
{
    RunningApp tray{u"trayer"_qs, u"trayer"_qs, trayPid};
    tray.regular = false;
    apps->apps = {{u"org.example.Mail"_qs, u"Mail"_qs, mailPid},
                  tray,
                  {u"kettlewing"_qs, u"Kettlewing"_qs, QCoreApplication::applicationPid()},
                  {u"org.example.Editor"_qs, u"Editor"_qs, 700}};
    Platform::install<RunningApps>(apps);
    auto coach = make();
    CoachOptions pane(*coach);
    QMenu* menu = pane.addAppButton()->menu();
    ASSERT_TRUE(menu);
    // The menu is filled when it is about to open. It never opens here, so the signal is sent by
    // hand.
    Q_EMIT menu->aboutToShow();
    QStringList offered;
    for (const QAction* a : menu->actions())
        offered << a->text();
    // Sorted by name: Mail comes first in the app list but second in the menu. The first action is
    // thus Editor, which the trigger below makes quiet.
    EXPECT_EQ(offered, (QStringList{u"Editor"_qs, u"Mail"_qs}));
    menu->actions().first()->trigger();
    EXPECT_TRUE(coach->memory().quietApps.contains(u"org.example.Editor"_qs));
    Platform::reset();
}

} // namespace
