/*
 * Drives the card that keeps the computer awake through its own buttons, menus and time row, then
 * checks the controller's plan, the card's state and the tray icon. Most tests get their
 * controller from the fixture's awake(); two build one from fakes they hold themselves, so they
 * can make a power hold fail. A click on the card changes the controller, and the card and the
 * TrayLook that MenuIcon reads follow from there, so showAwakeInTray has to link controller and
 * tray before the icon can show a plan. The clock is a fake, which lets end times be compared
 * exactly.
 */
#include "Kettlewing/Awake/AwakeCard.h"

#include "Kettlewing/Awake/AwakeController.h"
#include "Kettlewing/Awake/AwakeTool.h"
#include "Kettlewing/Core/TrayLook.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Menu/MenuCards.h"
#include "Kettlewing/Menu/MenuIcon.h"
#include "Kettlewing/Menu/OpenWindowBridge.h"
#include "KettlewingKit/Awake/AwakePlan.h"
#include "MenuFixture.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakePowerAssertion.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "tests/support/TextFit.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QMenu>

class AwakeCardTest : public MenuFixture {
protected:
    // Builds the application with just this tool on and returns its controller. It hides the
    // base's method of the same name, hence the qualified call. Each call runs makeCaddow again,
    // so a test calls it once and keeps the reference.
    AwakeController& awake()
    {
        makeCaddow({"awake"});
        return MenuFixture::awake();
    }
};

TEST_F(AwakeCardTest, shouldSayTheComputerSleepsAsUsualWhenFresh)
{
    AwakeCard card(awake());
    EXPECT_EQ(card.statusText(), "Off \u00B7 the computer sleeps as usual");
    EXPECT_EQ(card.tileSymbol(), "cup.and.saucer");
    // The card is never shown here, so isVisible() would be false for all its parts. isHidden()
    // tells whether the card itself put the row away.
    EXPECT_FALSE(card.quickRow()->isHidden());
    ASSERT_EQ(card.quickButtons().size(), 2);
    EXPECT_EQ(card.quickButtons()[0]->text(), "1 hour");
    EXPECT_EQ(card.quickButtons()[1]->text(), "2 hours");
}

TEST_F(AwakeCardTest, switchShouldStartIndefinitelyAndStopWithTurnedOff)
{
    auto& a = awake();
    AwakeCard card(a);
    card.onSwitch()->click();
    ASSERT_TRUE(a.isOn());
    // The switch asks for no length, so the plan has no end; the timed plans come from the quick
    // buttons, the menu and the time row.
    EXPECT_EQ(a.plan()->kind(), AwakePlan::Kind::Indefinitely);
    EXPECT_EQ(card.tileSymbol(), "cup.and.saucer.fill");
    EXPECT_TRUE(card.quickRow()->isHidden());
    card.onSwitch()->click();
    EXPECT_FALSE(a.isOn());
    // After a stop the status gives the reason for it. The wording about sleeping as usual belongs
    // to a card that has had no plan yet.
    EXPECT_EQ(card.statusText(), "Off \u00B7 Turned off");
}

// The header's tile is a tile of its size like any other, with its coloured shadow under it,
// and glows in brass all round it, above too, while the computer is kept awake.
TEST_F(AwakeCardTest, theTileCastsItsShadowAlwaysAndGlowsOnlyWhileOn)
{
    auto& a = awake();
    AwakeCard card(a);
    card.resize(330, card.sizeHint().height());
    card.show();
    QApplication::processEvents();
    // Looks for the one tile of side 30 that is on show, as the card may hold others. It is called
    // afresh in each pass, since another tile may be the visible one once the plan is on.
    const auto shownTile = [&]() -> ToolTile* {
        for (ToolTile* t : card.findChildren<ToolTile*>())
            if (t->isVisible() && t->side() == 30) return t;
        return nullptr;
    };
    // Brass is warm, so red exceeds blue there, while a neutral grey has the two equal. A colour
    // of 200, 180, 150 differs by 50 and counts; the margin of 12 lets slight tints through as
    // plain.
    const auto brassy = [](const QColor& c) { return c.red() - c.blue() > 12; };
    // Off has to come first: the plan started in the second pass is not stopped again.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        if (on) a.start(AwakePlan::indefinitely());
        QApplication::processEvents();
        ToolTile* tile = shownTile();
        ASSERT_TRUE(tile);
        const QImage shot = card.grab().toImage();
        // All three points lie just outside the tile, so they catch what is painted round it and
        // not its own face. They are mapped to the card because the picture is of the whole card.
        const QPoint below = tile->mapTo(&card, QPoint(tile->width() / 2, tile->height() + 1));
        const QPoint above = tile->mapTo(&card, QPoint(tile->width() / 2, -3));
        EXPECT_TRUE(brassy(shot.pixelColor(below))) << shot.pixelColor(below).name().toStdString();
        EXPECT_EQ(brassy(shot.pixelColor(above)), on) << shot.pixelColor(above).name().toStdString();
        // Beside it, where the header ends and the card goes on.
        const QPoint before = tile->mapTo(&card, QPoint(-3, tile->height() / 2));
        EXPECT_EQ(brassy(shot.pixelColor(before)), on) << shot.pixelColor(before).name().toStdString();
    }
}

TEST_F(AwakeCardTest, quickButtonsAndMoreItemsShouldStartUntilFromNow)
{
    auto& a = awake();
    AwakeCard card(a);
    card.quickButtons()[0]->click();
    ASSERT_TRUE(a.isOn());
    EXPECT_DOUBLE_EQ(a.plan()->end(), clock->now() + 3600);
    // Stopped first, so that the end checked below can only come from the menu's plan.
    a.stop();

    const auto actions = card.moreMenu()->actions();
    ASSERT_GE(actions.size(), 4);
    EXPECT_EQ(actions[3]->text(), "8 hours");
    actions[3]->trigger();
    // Eight hours are 8 * 3600 = 28800 seconds, counted from the moment of the click.
    EXPECT_DOUBLE_EQ(a.plan()->end(), clock->now() + 28800);
}

TEST_F(AwakeCardTest, timeRowShouldShowOnlyWhilePickingAndOff)
{
    auto& a = awake();
    AwakeCard card(a);
    EXPECT_TRUE(card.timeRow()->isHidden());
    // Before anything is picked, the time offered is two hours from now, 7200 seconds.
    EXPECT_EQ(card.untilTime().toSecsSinceEpoch(), qint64(clock->now()) + 7200);
    card.setPickingTime(true);
    EXPECT_FALSE(card.timeRow()->isHidden());
    // The row shows only when a time is being picked and no plan is on. Starting a plan hides it
    // without ending the picking, so it is back after the stop.
    a.start(AwakePlan::indefinitely());
    EXPECT_TRUE(card.timeRow()->isHidden());
    a.stop();
    EXPECT_FALSE(card.timeRow()->isHidden());
}

TEST(AwakeCardRules, shouldListOrdinaryAppsByExactNameKeepingTiesInOrder)
{
    const QList<RunningApp> running{{"org.example.anvil", "anvil", 10},
                                    {"org.example.zebra", "Zebra", 11},
                                    {"", "No id", 12},
                                    {"self", "Kettlewing", 99},
                                    {"b.first", "Same", 13},
                                    {"a.second", "Same", 14}};
    // The entry without an id and the one whose number matches the 99 passed in are left out,
    // which leaves four of the six.
    const auto offered = AwakeCard::offeredApps(running, 99);
    QStringList ids;
    for (const auto& app : offered)
        ids << app.id;
    // Capitals sort before small letters in an exact comparison, so Zebra comes ahead of anvil.
    // The two called Same stay as they were given, though their ids would sort the other way.
    EXPECT_EQ(ids, (QStringList{"b.first", "a.second", "org.example.zebra", "org.example.anvil"}));
}

TEST(AwakeCardRules, pickMessageShouldTruncateMinutesAndNeverAdjustTheWord)
{
    EXPECT_TRUE(AwakeCard::pickMessage(120).endsWith("still for 2 minutes."));
    EXPECT_TRUE(AwakeCard::pickMessage(60).endsWith("still for 1 minutes."));
    // 90 seconds are one and a half minutes and the fraction is dropped, not rounded up.
    EXPECT_TRUE(AwakeCard::pickMessage(90).endsWith("still for 1 minutes."));
    EXPECT_TRUE(AwakeCard::pickMessage(600).startsWith("Choose a file that is downloading or being written"));
}

TEST_F(AwakeCardTest, appMenuShouldStartWhileAppWithTheAppsNameOrTheApp)
{
    auto& a = awake();
    apps->apps = {{"org.example.editor", "Editor", 5}, {"org.example.nameless", "", 6}};
    AwakeCard card(a);
    QMenu menu;
    card.fillAppsMenu(&menu);
    ASSERT_EQ(menu.actions().size(), 2);
    // An empty name sorts before Editor, so this app comes first. Its entry falls back to the id,
    // as a blank line could not be told apart, while the plan's name falls back to different
    // words.
    EXPECT_EQ(menu.actions()[0]->text(), "org.example.nameless");
    menu.actions()[0]->trigger();
    ASSERT_TRUE(a.isOn());
    EXPECT_EQ(a.plan()->bundleID(), "org.example.nameless");
    EXPECT_EQ(a.plan()->name(), "the app");
}

TEST_F(AwakeCardTest, menuIconShouldFollowThePlanAndOpenTheWelcomeOnce)
{
    auto& a = awake();
    QStringList opened;
    bool bridgeSetFirst = false;
    TrayLook tray;
    showAwakeInTray(a, tray);
    MenuIcon icon(tray, [&](const QString& id) {
        // Read inside the callback, because the bridge has to be in place by the time the welcome
        // is asked for; a check afterwards could not tell the order.
        bridgeSetFirst = bool(OpenWindowBridge::action());
        opened << id;
    });
    EXPECT_EQ(icon.symbol(), "wrench.and.screwdriver");
    EXPECT_EQ(icon.label(), "Kettlewing");
    a.start(AwakePlan::indefinitely());
    EXPECT_EQ(icon.symbol(), "cup.and.saucer.fill");
    EXPECT_EQ(icon.label(), "Kettlewing, computer kept awake");
    // Shown twice on purpose: the second time must not open the welcome again.
    icon.shown();
    icon.shown();
    EXPECT_EQ(opened, QStringList{"welcome"});
    EXPECT_TRUE(bridgeSetFirst);
}

// The card says what went wrong and keeps its plain cup; the tray icon shows the plan that is on.
TEST_F(AwakeCardTest, shouldShowTheProblemOnTheCardWhenNothingHoldsTheComputerAwake)
{
    // This local hides the fixture's member of the same name. Keeping the pointer lets the test
    // change how the fake answers while the controller is using it.
    auto power = std::make_shared<FakePowerAssertion>();
    AwakeController a(std::make_shared<MemoryDefaults>(), std::make_shared<FakeClock>(), power,
                      std::make_shared<FakeRunningApps>());
    AwakeCard card(a);
    TrayLook tray;
    showAwakeInTray(a, tray);
    MenuIcon icon(tray, [](const QString&) {});

    // Refused when asked.
    power->refuseNext = true;
    a.start(AwakePlan::indefinitely());
    // isOn() speaks of the plan, not of the hold. A refused hold leaves the plan on, and the
    // card's problem line is what tells the difference.
    EXPECT_TRUE(a.isOn());
    EXPECT_FALSE(card.problemLabel()->isHidden());
    EXPECT_EQ(card.problemLabel()->text(), PowerAssertion::noServiceProblem());
    EXPECT_EQ(card.tileSymbol(), "cup.and.saucer.fill");
    EXPECT_EQ(icon.symbol(), "cup.and.saucer.fill");
    EXPECT_EQ(icon.label(), "Kettlewing, computer kept awake");

    // Held, then refused late by the system.
    power->refuseNext = false;
    // This makes the controller ask for a hold again, now that the fake grants it, and success
    // clears the problem.
    a.setKeepDisplayOn(true);
    EXPECT_TRUE(card.problemLabel()->isHidden());
    EXPECT_EQ(card.tileSymbol(), "cup.and.saucer.fill");
    EXPECT_EQ(icon.label(), "Kettlewing, computer kept awake");
    // The last entry in taken is the hold in use now. Refusing it after it was granted has to
    // bring the problem back with no further call to the controller.
    power->refuseLate(power->taken.size() - 1, PowerAssertion::noServiceProblem());
    EXPECT_FALSE(card.problemLabel()->isHidden());
    EXPECT_EQ(card.tileSymbol(), "cup.and.saucer.fill");
    EXPECT_EQ(icon.symbol(), "cup.and.saucer.fill");

    a.stop(QStringLiteral("Turned off"));
    EXPECT_TRUE(card.problemLabel()->isHidden());
    EXPECT_EQ(icon.symbol(), "wrench.and.screwdriver");
    EXPECT_EQ(icon.label(), "Kettlewing");
}

TEST_F(AwakeCardTest, shouldShowTheProblemWhenOnlyTheScreenIsKeptOn)
{
    // A hold that keeps the screen on but not the computer (no bus reaches logind).
    auto power = std::make_shared<FakePowerAssertion>();
    power->keepsLess = PowerAssertion::onlyTheScreenProblem(true);
    AwakeController a(std::make_shared<MemoryDefaults>(), std::make_shared<FakeClock>(), power,
                      std::make_shared<FakeRunningApps>());
    AwakeCard card(a);
    TrayLook tray;
    showAwakeInTray(a, tray);
    MenuIcon icon(tray, [](const QString&) {});
    a.start(AwakePlan::indefinitely());
    EXPECT_TRUE(a.isOn());
    // The hold was taken and not refused, so the problem shown comes from what it fails to keep,
    // not from its absence.
    ASSERT_EQ(power->taken.size(), 1u);
    EXPECT_FALSE(card.problemLabel()->isHidden());
    EXPECT_EQ(card.problemLabel()->text(), PowerAssertion::onlyTheScreenProblem(true));
    EXPECT_EQ(icon.symbol(), "cup.and.saucer.fill");
    a.stop(QStringLiteral("Turned off"));
    EXPECT_TRUE(card.problemLabel()->isHidden());
}

TEST_F(AwakeCardTest, aRebuiltCardKeepsTheHalfPickedTime)
{
    auto& a = awake();
    // Declared outside the block so that it outlives the first card, whose destruction at the
    // closing brace stands for the rebuild.
    QDateTime picked;
    {
        AwakeCard first(a);
        first.setPickingTime(true);
        picked = first.untilTime().addSecs(1800);
        first.timeEdit()->setDateTime(picked);
    }
    // The panel rebuilds its cards when the enabled tools change.
    AwakeCard again(a);
    EXPECT_FALSE(again.timeRow()->isHidden());
    EXPECT_EQ(again.untilTime(), picked);
    EXPECT_EQ(again.timeEdit()->dateTime(), picked);
    // Ending the picking is remembered across cards just as starting it is, so a later card begins
    // with the row put away.
    again.setPickingTime(false);
    AwakeCard later(a);
    EXPECT_TRUE(later.timeRow()->isHidden());
}

TEST_F(AwakeCardTest, menuIconShouldOpenNothingOnceTheWelcomeIsDone)
{
    auto& a = awake();
    prefs->setBool("welcomeDone", true);
    // The action is shared by the whole process and an earlier test may have set it. Clearing it
    // means the last check can only pass if this icon set it.
    OpenWindowBridge::action() = nullptr;
    QStringList opened;
    TrayLook tray;
    showAwakeInTray(a, tray);
    MenuIcon icon(tray, [&](const QString& id) { opened << id; });
    icon.shown();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(bool(OpenWindowBridge::action()));
}

TEST_F(AwakeCardTest, timeRowStartsAtThePickedTimeAndCancelStartsNothing)
{
    auto& a = awake();
    AwakeCard card(a);
    // Finds a button of the time row by its text and gives null when there is none, so both are
    // asserted before either is clicked.
    auto button = [&](const QString& text) -> QAbstractButton* {
        for (auto* b : card.timeRow()->findChildren<QAbstractButton*>())
            if (b->text() == text) return b;
        return nullptr;
    };
    ASSERT_NE(button("Start"), nullptr);
    ASSERT_NE(button("Cancel"), nullptr);

    card.setPickingTime(true);
    button("Cancel")->click();
    EXPECT_TRUE(card.timeRow()->isHidden());
    EXPECT_FALSE(a.isOn());

    card.setPickingTime(true);
    // Ninety minutes ahead, cut to whole seconds, so the value passes through the date editor and
    // back without losing a fraction.
    const QDateTime picked = QDateTime::fromSecsSinceEpoch(qint64(clock->now()) + 5400);
    card.timeEdit()->setDateTime(picked);
    button("Start")->click();
    ASSERT_TRUE(a.isOn());
    EXPECT_DOUBLE_EQ(a.plan()->end(), double(picked.toSecsSinceEpoch()));
    a.stop();
    EXPECT_TRUE(card.timeRow()->isHidden()) << "Start also put the picker away";
}

TEST_F(AwakeCardTest, keepTheScreenOnChangesAtOnceWithoutRestartingThePlan)
{
    auto& a = awake();
    AwakeCard card(a);
    ASSERT_TRUE(card.keepScreenOn()->isChecked()) << "on by default";
    card.quickButtons()[1]->click();
    const double end = a.plan()->end();
    card.keepScreenOn()->click();
    EXPECT_FALSE(a.keepDisplayOn());
    // A missing setting would read as true here, so the check passes only if the click really
    // stored false.
    EXPECT_FALSE(prefs->boolValue("awake.keepDisplayOn").value_or(true));
    ASSERT_TRUE(a.isOn());
    EXPECT_DOUBLE_EQ(a.plan()->end(), end);
}

TEST_F(AwakeCardTest, menuIconIsPaintedWhiteOnADarkOutlineAtTheSizeTheTrayAsks)
{
    TrayLook tray;
    MenuIcon icon(tray, [](const QString&) {});
    const QIcon shown = icon.icon();
    EXPECT_EQ(shown.availableSizes(), (QList<QSize>{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}}));
    // 22 is one of the sizes the icon lists and 30 is not, yet both have to come out at exactly
    // the size asked for.
    for (int side : {22, 30}) {
        const QImage image = shown.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(side, side));
        int white = 0, dark = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const QColor c = image.pixelColor(x, y);
                // Pixels less than half opaque are the soft edges of the drawing and would blur
                // the count of light and dark.
                if (c.alpha() < 128) continue;
                white += c.lightness() > 200;
                dark += c.lightness() < 56;
            }
        // The thresholds grow with the icon: at 22 there must be more than 22 light pixels and
        // more than 11 dark ones, at 30 more than 30 and 15.
        EXPECT_GT(white, side) << side << " px";
        EXPECT_GT(dark, side / 2) << side << " px";
    }
}

TEST_F(AwakeCardTest, theProblemLineTakesTheCardsWidthAndAllTheLinesItNeeds)
{
    // No logind: the screen-saver hold keeps only the screen on. The plan starts with the
    // panel built, and before it (a relaunch resumes the plan before the panel is made).
    power->keepsLess = PowerAssertion::onlyTheScreenProblem(true);
    for (const bool beforeThePanel : {false, true}) {
        SCOPED_TRACE(beforeThePanel ? "resumed" : "started");
        auto& c = makeCaddow({"awake"});
        if (beforeThePanel) MenuFixture::awake().start(AwakePlan::indefinitely());
        MenuCards cards(c, table);
        cards.show();
        QApplication::processEvents();
        if (!beforeThePanel) MenuFixture::awake().start(AwakePlan::indefinitely());
        // Laying out a wrapped text can post further layout requests, to the card and then to the
        // panel round it, so several rounds are run before measuring.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        auto* card = cards.findChild<AwakeCard*>();
        ASSERT_TRUE(card);
        QLabel* problem = card->problemLabel();
        ASSERT_TRUE(problem->isVisible());
        // The line should fill the card's contents but for the inset on each side, with 8 pixels
        // of tolerance.
        EXPECT_GE(problem->width(), card->contentsRect().width() - 2 * Card::inset - 8);
        EXPECT_TRUE(TextFit::clipped(&cards).isEmpty()) << TextFit::clipped(&cards).join(", ").toStdString();
        // The lower edge is mapped into the panel, so this fails if the card grew for the extra
        // lines and the panel did not grow with it.
        EXPECT_LE(problem->mapTo(&cards, QPoint(0, problem->height())).y(), cards.height());
        MenuFixture::awake().stop(QStringLiteral("Turned off"));
        caddow.reset();
    }
}
