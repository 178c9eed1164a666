/*
 * Drives the welcome window through its buttons, keys and tile calls, and checks paging,
 * finishing, the starter tools, the tool grid and the words about where the app lives. The fixture
 * builds the view on a Caddow and records what comes out of it: the ids given to its open
 * callback, and the welcomeDone preference. Each test calls makeView first, acts on the view or on
 * the Caddow behind it, then reads widgets and the stored flag. The last test adds a Scenes with a
 * fake tray host and flips the host while the view exists.
 */
#include "Kettlewing/Settings/WelcomeView.h"

#include "Kettlewing/Menu/MenuSettings.h"
#include "Kettlewing/Menu/SectionCard.h"
#include "Kettlewing/Run/RunCard.h"
#include "Kettlewing/Settings/KeyCard.h"
#include "Kettlewing/Settings/PermissionTour.h"
#include "Kettlewing/Shell/MenuPanelWindow.h"
#include "Kettlewing/Shell/Scenes.h"
#include "KettlewingKit/Core/Catalog.h"
#include "Platform/Fake/FakeTrayHost.h"
#include "SettingsFixture.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {
class WelcomeViewTest : public SettingsFixture {
protected:
    // Awake is on by default, so the starters button begins with one of its three tools already
    // on. The callback reads the view member, so it may run once the assignment is done, not
    // during construction. A second call replaces the view.
    WelcomeView& makeView(const QStringList& enabled = {QStringLiteral("awake")})
    {
        Caddow& c = makeCaddow(enabled);
        view = std::make_unique<WelcomeView>(c, [this](const QString& id) {
            opened << id;
            // Sampled inside the callback, because after the click the window is hidden whichever
            // came first.
            welcomeVisibleWhenOpening = view->isVisible();
        });
        return *view;
    }
    // Key tests need an active window before keys are sent. A failed ASSERT returns from this
    // helper alone, not from the calling test.
    void showActive()
    {
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
    // An empty optional means nothing was stored, which is different from a stored false; the
    // tests rely on that to show that an action wrote nothing.
    std::optional<bool> done() const { return prefs->boolValue(QStringLiteral("welcomeDone")); }
    void TearDown() override
    {
        // The view was built on the Caddow the base fixture holds, so it has to go first.
        view.reset();
        SettingsFixture::TearDown();
    }

    // The footer's buttons shown on the current page, in order.
    QStringList footerButtons() const
    {
        QStringList out;
        // isHidden() tells whether a button itself was hidden, so this works before the window is
        // shown; isVisible() would be false for all six then.
        for (QPushButton* b : {view->startersButton(), view->backButton(), view->skipButton(),
                               view->nextButton(), view->openSettingsButton(), view->startButton()})
            if (!b->isHidden()) out << b->text();
        return out;
    }

    std::unique_ptr<WelcomeView> view;
    QStringList opened;
    // Starts true so that a callback that never ran fails the check for false.
    bool welcomeVisibleWhenOpening = true;
};

TEST_F(WelcomeViewTest, walksItsThreePagesWithTheRightButtonsAndDots)
{
    WelcomeView& w = makeView();
    EXPECT_EQ(w.page(), 0);
    EXPECT_EQ(footerButtons(), (QStringList{QStringLiteral("Turn On Run, Awake and Mouse Tools"),
                                            QStringLiteral("Skip"), QStringLiteral("Next")}));
    EXPECT_EQ(w.dots()->accessibleName(), QStringLiteral("Page 1 of 3"));
    // The default button is what Return presses: Next here, Start on the last page.
    EXPECT_EQ(w.defaultButton(), w.nextButton());
    EXPECT_TRUE(
        texts(w.currentPageWidget())
            .contains(QStringLiteral(
                "23 power tools for your computer, in one menu. Free, and nothing leaves this computer.")));

    w.nextButton()->click();
    EXPECT_EQ(w.page(), 1);
    // The cast gives null for a widget of another type, so this checks which page is shown.
    EXPECT_NE(qobject_cast<PermissionTourView*>(w.currentPageWidget()), nullptr);
    EXPECT_EQ(footerButtons(),
              (QStringList{QStringLiteral("Back"), QStringLiteral("Skip"), QStringLiteral("Next")}));
    EXPECT_EQ(w.dots()->accessibleName(), QStringLiteral("Page 2 of 3"));

    w.nextButton()->click();
    EXPECT_EQ(w.page(), 2);
    EXPECT_EQ(footerButtons(), (QStringList{QStringLiteral("Back"), QStringLiteral("Open Settings"),
                                            QStringLiteral("Start")}));
    EXPECT_EQ(w.defaultButton(), w.startButton());
    EXPECT_TRUE(texts(w.currentPageWidget()).contains(QStringLiteral("One hand, three keys")));
    ASSERT_NE(w.keyCard(), nullptr);
    EXPECT_NE(w.keyCard()->listGrid(), nullptr) << "the keys page shows the whole table";

    w.backButton()->click();
    w.backButton()->click();
    EXPECT_EQ(w.page(), 0);
    // Out-of-range pages are never reached.
    w.setPage(-1);
    EXPECT_EQ(w.page(), 0);
    // Too high a number is clamped, not ignored: from page 0, setPage(7) lands on 2, the last
    // page.
    w.setPage(7);
    EXPECT_EQ(w.page(), 2);
    EXPECT_FALSE(done().has_value()) << "moving between pages stores nothing";
}

TEST_F(WelcomeViewTest, returnPressesNextThenStartWhichStoresTheFlagAndCloses)
{
    WelcomeView& w = makeView();
    showActive();
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_EQ(w.page(), 1);
    // Enter is the keypad's key and a separate code from Return; both must press the default
    // button.
    QTest::keyClick(&w, Qt::Key_Enter);
    EXPECT_EQ(w.page(), 2);
    EXPECT_FALSE(done().has_value());
    QTest::keyClick(&w, Qt::Key_Return);
    // An empty optional does not equal true, so this passes only when true was really stored.
    EXPECT_EQ(done(), true);
    EXPECT_FALSE(w.isVisible());
    // Start closes without calling the open callback; that belongs to Open Settings.
    EXPECT_TRUE(opened.isEmpty());
}

// One way to finish: the page to go to and the button to press there. The name ends up in the
// test's name, so it must be unique and hold letters, digits or underscores.
struct FinishRow {
    const char* name;
    int page;
    bool viaSkip; // else Start
};

// WithParamInterface adds the row to a fixture that is already a ::testing::Test; TestWithParam
// would bring in that base a second time.
class WelcomeFinish : public WelcomeViewTest, public ::testing::WithParamInterface<FinishRow> {};

TEST_P(WelcomeFinish, storesTheFlagAndCloses)
{
    WelcomeView& w = makeView();
    w.show();
    // Comes after show(), because showing the window starts it over at page 0.
    w.setPage(GetParam().page);
    (GetParam().viaSkip ? w.skipButton() : w.startButton())->click();
    EXPECT_EQ(done(), true);
    EXPECT_FALSE(w.isVisible());
}

// Skip is offered on pages 0 and 1 and Start on page 2, so these rows press each button where it
// is shown.
INSTANTIATE_TEST_SUITE_P(Ways, WelcomeFinish,
                         ::testing::Values(FinishRow{"skipOnTools", 0, true},
                                           FinishRow{"skipOnPermissions", 1, true},
                                           FinishRow{"startOnKeys", 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WelcomeViewTest, theCloseBoxStoresNothingAndAReopeningStartsOver)
{
    WelcomeView& w = makeView();
    w.show();
    w.setPage(2);
    // Closing the window directly stands for the close box: no button is pressed, so no flag is
    // written.
    w.close();
    EXPECT_FALSE(done().has_value());
    w.show();
    EXPECT_EQ(w.page(), 0);
    // Shown again after the tour was finished, finishing again keeps the flag true.
    w.skipButton()->click();
    EXPECT_EQ(done(), true);
    w.show();
    EXPECT_EQ(w.page(), 0);
    w.setPage(2);
    w.startButton()->click();
    EXPECT_EQ(done(), true);
}

TEST_F(WelcomeViewTest, openSettingsFinishesFirstThenOpensTheSettings)
{
    WelcomeView& w = makeView();
    w.show();
    w.setPage(2);
    w.openSettingsButton()->click();
    EXPECT_EQ(opened, QStringList{QStringLiteral("settings")});
    EXPECT_FALSE(welcomeVisibleWhenOpening) << "the welcome closes before the settings open";
    EXPECT_EQ(done(), true);
}

TEST_F(WelcomeViewTest, startersSwitchOnTheThreeInOrderAndTheButtonBecomesTheLabel)
{
    // With Awake alone on, the starters are not complete, so the button shows and the label is
    // hidden.
    WelcomeView& w = makeView();
    EXPECT_FALSE(w.startersButton()->isHidden());
    EXPECT_TRUE(w.startersDone()->isHidden());
    EXPECT_EQ(w.startersButton()->toolTip(),
              QStringLiteral("These three need no permission. Run opens with Alt-Space."));
    w.startersButton()->click();
    for (ToolID t : WelcomeView::starters())
        EXPECT_TRUE(caddow->isOn(t)) << rawValue(t).toStdString();
    // Exactly three entries in this order: the click does not skip Awake, although makeView had it
    // on.
    EXPECT_EQ(started, (std::vector<ToolID>{ToolID::run, ToolID::awake, ToolID::mouseTools}))
        << "Awake, already on, is switched on once more";
    EXPECT_EQ(caddow->shortcut(ToolID::run), (Shortcut{49, 0x800}));
    EXPECT_TRUE(w.startersButton()->isHidden());
    EXPECT_FALSE(w.startersDone()->isHidden());
    EXPECT_TRUE(texts(w.startersDone()).contains(QStringLiteral("Run, Awake and Mouse Tools are on")));
    // Switched off elsewhere: the button comes back.
    caddow->setOn(ToolID::run, false);
    // Nothing is called on the view here; it has to follow a change made on the Caddow itself.
    EXPECT_FALSE(w.startersButton()->isHidden());
    // All three on however they came on: the label, at once.
    caddow->setOn(ToolID::run, true);
    EXPECT_TRUE(w.startersButton()->isHidden());
}

// A desktop that holds Alt-Space (i3's focus toggle): once Run's key is refused, no view names it
// as Run's key: the welcome's tip and key card, the panel's Launcher card. The refusal still
// counts with Run off again and after a restart, until the key works.
TEST_F(WelcomeViewTest, aRefusedAltSpaceIsNamedAsRunsKeyNowhere)
{
    const Shortcut altSpace{49, Shortcut::option};
    // Set before Run is switched on, since switching on is what tries the key.
    keys->refused.insert(altSpace);
    WelcomeView& w = makeView();
    const QString named = WelcomeView::startersTip(true);
    EXPECT_EQ(w.startersButton()->toolTip(), named) << "not tried yet: the suggestion stands";
    EXPECT_EQ(w.keyCard()->runLine()->text(), KeyCardView::runLineText(true));
    w.startersButton()->click();
    ASSERT_TRUE(caddow->isOn(ToolID::run));
    // Two values are kept apart: shortcut() is the key chosen for the tool, workingShortcut() the
    // key that was accepted. After a refusal the first still holds Alt-Space and the second is
    // empty.
    EXPECT_EQ(caddow->shortcut(ToolID::run), altSpace) << "the field keeps the key, with its note";
    EXPECT_EQ(caddow->workingShortcut(ToolID::run), std::nullopt);
    EXPECT_EQ(w.startersButton()->toolTip(), QStringLiteral("These three need no permission."));
    EXPECT_EQ(w.keyCard()->runLine()->text(),
              QStringLiteral("Any shortcut can be changed on its tool's page."));
    RunCard card(*caddow);
    EXPECT_FALSE(texts(&card).contains(altSpace.display())) << texts(&card).join(u'|').toStdString();

    caddow->setOn(ToolID::run, false);
    EXPECT_EQ(w.keyCard()->runLine()->text(), KeyCardView::runLineText(false))
        << "Run off: still refused here";
    // The old view goes before makeView builds its successor, as in a restart. From here w refers
    // to a destroyed view, so the rest goes through the member.
    view.reset();
    makeView();
    EXPECT_EQ(view->keyCard()->runLine()->text(), KeyCardView::runLineText(false)) << "after a restart";

    keys->refused.clear();
    // Switching Run on tries the key again; with the refusal lifted it works, and the views name
    // it once more.
    caddow->setOn(ToolID::run, true);
    EXPECT_EQ(caddow->workingShortcut(ToolID::run), altSpace);
    EXPECT_EQ(view->keyCard()->runLine()->text(), KeyCardView::runLineText(true));
    RunCard working(*caddow);
    EXPECT_TRUE(texts(&working).contains(altSpace.display()));
}

TEST_F(WelcomeViewTest, gridHoldsEveryToolTenToARowAndTheHoverLineNamesTheToolUnderThePointer)
{
    WelcomeView& w = makeView();
    // An ASSERT, because the lines below index up to tile 22.
    ASSERT_EQ(w.tiles().size(), 23);
    // Reaches the grid by structure: it must be the first item in the layout of the tiles' parent
    // widget, or the cast gives null.
    auto* grid = qobject_cast<QGridLayout*>(w.tiles().front()->parentWidget()->layout()->itemAt(0)->layout());
    ASSERT_NE(grid, nullptr);
    // 23 tiles at ten to a row fill 10 + 10 + 3, hence three rows.
    EXPECT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->columnCount(), 10);
    int row = 0, column = 0, span = 0;
    grid->getItemPosition(grid->indexOf(w.tiles()[22]), &row, &column, &span, &span);
    // The last tile has index 22: 22 / 10 is row 2 and 22 % 10 is column 2, both counted from 0.
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 2);
    for (int i = 0; i < 23; ++i) {
        // Tile order is catalog order, which the lift checks below use: tile 0 is Awake and tile 1
        // is Color Picker.
        EXPECT_EQ(w.tiles()[i]->tool(), Catalog::tools()[size_t(i)].id);
        EXPECT_EQ(w.tiles()[i]->toolTip(), Catalog::tools()[size_t(i)].name);
    }

    EXPECT_TRUE(w.hoverLine()->text().contains(QStringLiteral("Point at a tile to see what it does.")));
    w.enterTile(ToolID::awake);
    const QString line = w.hoverLine()->text();
    EXPECT_TRUE(line.contains(QStringLiteral("<b>Awake</b>"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral(" · Everyday · "))) << line.toStdString();
    // The line is rich text, so the summary is expected in its escaped form.
    EXPECT_TRUE(line.contains(Catalog::info(ToolID::awake).summary.toHtmlEscaped()));
    EXPECT_DOUBLE_EQ(w.tiles()[0]->lift(), 1.12);

    // The next tile's entry comes before the old one's exit: the new one stays.
    w.enterTile(ToolID::colorPicker);
    // A leave clears the hover only if it names the tile now hovered; otherwise this late exit
    // would wipe Color Picker's line.
    w.leaveTile(ToolID::awake);
    EXPECT_EQ(w.hovered(), ToolID::colorPicker);
    EXPECT_TRUE(w.hoverLine()->text().contains(QStringLiteral("<b>Color Picker</b>")));
    EXPECT_DOUBLE_EQ(w.tiles()[0]->lift(), 1.0);
    EXPECT_DOUBLE_EQ(w.tiles()[1]->lift(), 1.12);
    w.leaveTile(ToolID::colorPicker);
    EXPECT_FALSE(w.hovered().has_value());
    EXPECT_TRUE(w.hoverLine()->text().contains(QStringLiteral("Point at a tile to see what it does.")));
}

TEST_F(WelcomeViewTest, tilesEnterOncePerOpeningAndAtOnceWithReducedMotion)
{
    WelcomeView& w = makeView();
    EXPECT_FALSE(w.isShown());
    for (WelcomeTile* t : w.tiles())
        EXPECT_DOUBLE_EQ(t->scale(), 0.4);
    w.show();
    EXPECT_TRUE(w.isShown());
    // Read straight after show() with no wait, so the entrance must already be over.
    for (WelcomeTile* t : w.tiles())
        EXPECT_DOUBLE_EQ(t->appear(), 1.0);
    // Back to page 0 within one opening: no second entrance.
    w.setPage(1);
    w.setPage(0);
    for (WelcomeTile* t : w.tiles())
        EXPECT_DOUBLE_EQ(t->appear(), 1.0);
}
} // namespace

TEST_F(WelcomeViewTest, saysWhereTheAppLivesInThisSessionAndFollowsTheTrayHost)
{
    auto labelText = [](QWidget* in, const char* name) {
        auto* label = in->findChild<QLabel*>(QLatin1String(name));
        // A missing label gives empty text, so the checks on its wording fail instead of a null
        // pointer being read.
        return label ? label->text() : QString();
    };
    auto where = [&](WelcomeView& w) {
        QWidget* point = w.findChild<QWidget*>(QStringLiteral("whereItLives"));
        return point ? labelText(point, "pointTitle") + QLatin1Char(' ') + labelText(point, "pointText")
                     : QString();
    };
    auto tray = std::make_shared<FakeTrayHost>();
    // Installed before Scenes is built, so that Scenes finds this host.
    Platform::install<TrayHost>(tray);
    Updates updates(Updates::Settings{});
    Scenes scenes(updates);
    // The test platform has no tray of its own; nor has the host yet.
    scenes.showTrayIcon();
    ASSERT_TRUE(scenes.hasNoTray());
    WelcomeView& w = makeView();
    MenuOrderSettings order(*caddow);
    const QString alone = where(w);
    EXPECT_TRUE(alone.startsWith(QStringLiteral("It lives in its own window"))) << alone.toStdString();
    EXPECT_TRUE(alone.contains(QStringLiteral("Start Kettlewing again"))) << alone.toStdString();
    EXPECT_TRUE(labelText(&order, "whereTheSectionsAre").contains(QStringLiteral("Kettlewing window")));

    // The view and the order settings are not rebuilt; their existing labels must change in place.
    tray->set(true);
    EXPECT_FALSE(scenes.hasNoTray());
    const QString docked = where(w);
    EXPECT_TRUE(docked.startsWith(QStringLiteral("It lives in the tray"))) << docked.toStdString();
    EXPECT_TRUE(labelText(&order, "whereTheSectionsAre").contains(QStringLiteral("tray icon")));
    for (const QString& text : {alone, docked, labelText(&order, "whereTheSectionsAre")})
        EXPECT_FALSE(text.contains(QStringLiteral("menu bar")) ||
                     text.contains(QStringLiteral("top of the screen")))
            << text.toStdString();
    scenes.panel()->hide();
}
