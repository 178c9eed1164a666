// The Windows card's rows of the shortcut guide, the coach's last tip and reopen, each over a
// controller of the test's own on fakes, in a panel window that the rows close as they act.
#include "Kettlewing/Coach/CoachViews.h"
#include "Kettlewing/Coach/ShortcutCoach.h"
#include "Kettlewing/Guide/GuideOptions.h"
#include "Kettlewing/Guide/ShortcutGuide.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Menu/SectionCard.h"
#include "Kettlewing/Reopen/ReopenViews.h"
#include "Kettlewing/Reopen/ReopenWindows.h"
#include "WindowToolsFixture.h"
#include "tests/Kettlewing/Menu/MenuFixture.h"
#include "tests/support/TextFit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <set>
#include <tuple>

namespace {

constexpr qint64 cardAppPid = 600;
// The control bit together with the no-command bit gives ⌃S. The menus and the simulated pick
// share this one item, so the two agree on title and key.
const AppMenuItem cardSave{QString(), u"Save"_qs,
                           MenuKey{u"s"_qs, {}, MenuKeys::controlBit | MenuKeys::noCommandBit}};

// The tools are made on first use by guide(), coach() and reopen(), and the row factories call
// these when a card is built. A test can therefore store defaults first and have the tool start
// from them.
class WindowsCardRowsTest : public MenuFixture {
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        w.apps->apps = {{u"org.example.Notes"_qs, u"Notes"_qs, cardAppPid}};
        w.apps->desktopWindows = {
            {9, QRectF(0, 0, 500, 500), 0, cardAppPid, u"Ideas"_qs, u"org.example.Notes"_qs}};
        w.apps->focused = 9;
        w.menus->setMenus(
            cardAppPid,
            {{u"File"_qs, {{u"Save"_qs, cardSave.key}, {u"Reopen Closed Window"_qs, {}}, {u"Quit"_qs, {}}}}});
        table[ToolID::shortcutGuide].menuItem = [this](Caddow&) { return new GuideMenuRow(guide()); };
        table[ToolID::shortcutCoach].menuItem = [this](Caddow&) { return new CoachTipRow(coach()); };
        table[ToolID::reopenWindow].menuItem = [this](Caddow& c) { return new ReopenMenuRows(reopen(), c); };
    }
    void TearDown() override
    {
        // The panel goes first because its rows were built over the three tools and must not
        // outlive them. The base class is torn down last.
        panel.reset();
        m_guide.reset();
        m_coach.reset();
        m_reopen.reset();
        MenuFixture::TearDown();
    }

    ShortcutGuide& guide()
    {
        if (!m_guide) {
            ShortcutGuide::Services s;
            s.defaults = w.defaults;
            s.clock = w.clock;
            s.apps = w.apps;
            s.menus = w.menus;
            s.keys = w.keys;
            s.isOn = [] { return true; };
            s.shortcutText = [] { return u"⌃⌥⌘/"_qs; };
            // Reads finish inside the call that asks for them, so a panel that is still absent
            // after a click means the guide hasn't been toggled yet.
            s.background = [](std::function<void()> work, std::function<void()> done) {
                work();
                done();
            };
            s.ownPid = 1;
            m_guide = std::make_unique<ShortcutGuide>(s);
        }
        return *m_guide;
    }
    ShortcutCoach& coach()
    {
        if (!m_coach) {
            ShortcutCoach::Services s;
            s.defaults = w.defaults;
            s.clock = w.clock;
            s.apps = w.apps;
            s.menus = w.menus;
            s.pointer = w.pointer;
            s.log = w.log;
            s.toast = [this](const QString& t, const QString& d) { w.toasts.emplace_back(t, d); };
            s.ownPid = 1;
            m_coach = std::make_unique<ShortcutCoach>(s);
            // The coach is started as soon as it is made, so the first call to coach(), direct or
            // through a card's row, decides from when it watches picks.
            m_coach->start();
        }
        return *m_coach;
    }
    ReopenWindows& reopen()
    {
        if (!m_reopen) {
            ReopenWindows::Services s;
            s.defaults = w.defaults;
            s.clock = w.clock;
            s.apps = w.apps;
            s.menus = w.menus;
            s.log = w.log;
            s.toast = [this](const QString& t, const QString& d) { w.toasts.emplace_back(t, d); };
            // Delayed steps wait in the fixture's queue until w.advance() is called. Neither real
            // time nor moving the clock directly sets them off.
            s.later = [this](double seconds, std::function<void()> step) {
                w.later(seconds, std::move(step));
            };
            s.background = [](std::function<void()> work, std::function<void()> done) {
                work();
                done();
            };
            // Launching reports success and starts nothing. Only the Notes pid counts as running.
            s.launch = [](const QString&, const std::optional<std::filesystem::path>&) { return true; };
            s.isRunning = [](qint64 pid) { return pid == cardAppPid; };
            s.ownPid = 1;
            m_reopen = std::make_unique<ReopenWindows>(s);
        }
        return *m_reopen;
    }
    // A mouse pick of Save in the watched app, as the coach sees one.
    void pickSaveWithTheMouse()
    {
        // The order tells the story of a mouse pick: the item is chosen, the button is released
        // 0.3 s later and the menu closes 0.05 s after that. Nothing here makes the coach, so it
        // has to exist already.
        w.menus->select(cardAppPid, cardSave);
        w.clock->advance(0.3);
        w.pointer->release(QPointF(10, 10));
        w.clock->advance(0.05);
        w.menus->closeMenu(cardAppPid);
        w.clock->advance(1);
    }
    // The Windows card in a panel window of its own, shown.
    SectionCard& card(Caddow& c)
    {
        // Replacing the panel destroys the previous card with all its rows. References and row
        // pointers from an earlier card() are dead after this.
        panel = std::make_unique<QWidget>();
        auto* l = new QVBoxLayout(panel.get());
        auto* made = new SectionCard(u"Windows"_qs, c, table, panel.get());
        l->addWidget(made);
        panel->show();
        return *made;
    }
    // Rebuilt rows are deleted later: let them go.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    static QStringList shownTexts(const QWidget& widget)
    {
        QStringList out;
        // Visibility is judged relative to the given widget, so the texts can be read even when
        // the panel around it is hidden.
        for (const QLabel* label : widget.findChildren<QLabel*>())
            if (label->isVisibleTo(&widget) && !label->text().isEmpty()) out << label->text();
        return out;
    }

    WindowToolsFixture w;
    std::unique_ptr<QWidget> panel;

private:
    std::unique_ptr<ShortcutGuide> m_guide;
    std::unique_ptr<ShortcutCoach> m_coach;
    std::unique_ptr<ReopenWindows> m_reopen;
};

TEST_F(WindowsCardRowsTest, RowsComeGuideThenReopenThenTip)
{
    // Made before the pick, or there would be no coach to notice it and no tip for the row.
    coach();
    pickSaveWithTheMouse();
    ASSERT_TRUE(coach().lastTip());
    // The tools are named with the coach in the middle, yet its tip is expected last, so the
    // card's order isn't simply the order given here.
    auto& c = makeCaddow({"shortcutGuide", "shortcutCoach", "reopenWindow"});
    SectionCard& windows = card(c);
    auto* guideRow = windows.findChild<GuideMenuRow*>();
    auto* reopenRow = windows.findChild<ReopenMenuRows*>();
    auto* tipRow = windows.findChild<CoachTipRow*>();
    ASSERT_TRUE(guideRow && reopenRow && tipRow);
    const QVBoxLayout* l = windows.contentLayout();
    EXPECT_LT(l->indexOf(guideRow), l->indexOf(reopenRow));
    EXPECT_LT(l->indexOf(reopenRow), l->indexOf(tipRow));
}

TEST_F(WindowsCardRowsTest, GuideRowClosesThePanelThenTogglesTheGuide)
{
    auto& c = makeCaddow({"shortcutGuide"});
    SectionCard& windows = card(c);
    auto* row = windows.findChild<GuideMenuRow*>();
    ASSERT_NE(row, nullptr);
    // "hold ⌘" shows whether or not holding is on; it is off here.
    EXPECT_FALSE(guide().holdCommand());
    EXPECT_EQ(shownTexts(*row), (QStringList{u"Show Shortcuts"_qs, u"hold ⌘"_qs}));
    const auto tiles = row->findChildren<ToolTile*>();
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_FALSE(tiles.front()->isDim());

    auto* button = row->findChild<QAbstractButton*>();
    ASSERT_NE(button, nullptr);
    button->click();
    // The panel hides during the click, but the guide isn't up yet. The toggle comes from a later
    // turn of the event loop, which qWaitFor runs for up to three seconds.
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(guide().panel(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return guide().panel() != nullptr; }, 3000));
    EXPECT_EQ(guide().panel()->windowTitle(), u"Notes shortcuts"_qs);

    // The second click goes through the same two stages: the panel closes at once while the guide
    // stays up, then the guide closes.
    panel->show();
    button->click();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_NE(guide().panel(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return guide().panel() == nullptr; }, 3000));
}

TEST_F(WindowsCardRowsTest, TipRowShowsTheLastTipAndMutesIt)
{
    auto& c = makeCaddow({"shortcutCoach"});
    {
        // No tip yet: the title alone.
        SectionCard& windows = card(c);
        // The row exists even without a tip and is merely hidden. Building this card also made the
        // coach, so the pick below is noticed.
        auto* tipRow = windows.findChild<CoachTipRow*>();
        ASSERT_NE(tipRow, nullptr);
        EXPECT_FALSE(tipRow->isVisibleTo(&windows));
        EXPECT_EQ(shownTexts(windows), QStringList{u"Windows"_qs});
    }
    pickSaveWithTheMouse();
    ASSERT_EQ(w.toasts.size(), 1u);
    SectionCard& windows = card(c);
    auto* tipRow = windows.findChild<CoachTipRow*>();
    ASSERT_NE(tipRow, nullptr);
    EXPECT_TRUE(tipRow->isVisibleTo(&windows));
    EXPECT_EQ(shownTexts(*tipRow), QStringList{u"⌃S  Save"_qs});
    // The tip is seen, not only there: its label has the room of its text.
    panel->resize(330, panel->height());
    // Lets the layout settle at the new width before the labels are measured.
    QCoreApplication::processEvents();
    for (const QLabel* l : tipRow->findChildren<QLabel*>())
        if (l->text() == u"⌃S  Save"_qs) {
            EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text()));
        }
    auto* mute = tipRow->findChild<QPushButton*>();
    ASSERT_NE(mute, nullptr);
    EXPECT_EQ(mute->text(), u"Mute"_qs);
    EXPECT_EQ(mute->toolTip(), u"Don't show this tip again"_qs);

    mute->click();
    // Muting drops the tip, records the app and title in the coach's memory and writes that memory
    // to the defaults right away. The stored copy is read back separately, because the live one
    // alone wouldn't show that it was saved.
    EXPECT_FALSE(coach().lastTip());
    EXPECT_TRUE(coach().memory().muted.contains(CoachMemory::key(u"org.example.Notes"_qs, u"Save"_qs)));
    const auto stored = CoachMemory::fromJson(w.defaults->value(u"coach.memory"_qs));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->muted.contains(CoachMemory::key(u"org.example.Notes"_qs, u"Save"_qs)));
    // This is still the card that was clicked, so the row hides itself without being rebuilt.
    EXPECT_FALSE(tipRow->isVisibleTo(&windows));
    // Drawn again, the card has no tip row to show; the muted tip never comes back.
    SectionCard& again = card(c);
    EXPECT_EQ(shownTexts(again), QStringList{u"Windows"_qs});
    pickSaveWithTheMouse();
    // The count is still one from the first pick, so the same pick raised no second toast.
    EXPECT_EQ(w.toasts.size(), 1u);
    EXPECT_FALSE(coach().lastTip());
}

TEST_F(WindowsCardRowsTest, ReopenRowOffersTheNewestAndReopensItAfterThePanelCloses)
{
    // The last value is a time on the fake clock's scale. This window closed 1,000 s before the
    // fixture's starting time and the next one 500 s before it.
    const ClosedWindow older(u"org.example.Notes"_qs, u"Notes"_qs, u"Ideas"_qs, std::nullopt,
                             QStringList{u"File"_qs, u"Reopen Closed Window"_qs}, std::nullopt,
                             1'799'999'000.0);
    const ClosedWindow newest(u"org.example.Notes"_qs, u"Notes"_qs, QString(), std::nullopt,
                              QStringList{u"File"_qs, u"Reopen Closed Window"_qs}, std::nullopt,
                              1'799'999'500.0);
    // Stored newest first, and before card() makes the tool that works from this list.
    w.defaults->setValue(u"reopen.closed"_qs, ClosedWindows::toJson({newest, older}));
    auto& c = makeCaddow({"reopenWindow"});
    const Shortcut key{15, Shortcut::control | Shortcut::option | Shortcut::command};
    c.setShortcut(key, ToolID::reopenWindow);
    SectionCard& windows = card(c);
    auto* row = windows.findChild<ReopenMenuRows*>();
    ASSERT_NE(row, nullptr);
    // An empty title names the app's window; the tool's shortcut shows beside it.
    EXPECT_TRUE(key.display().startsWith(u"⌃⌥⌘"_qs));
    EXPECT_EQ(shownTexts(*row), (QStringList{u"Reopen Notes window"_qs, key.display()}));
    ASSERT_EQ(row->findChildren<ToolTile*>().size(), 1);
    EXPECT_FALSE(row->findChildren<ToolTile*>().front()->isDim());

    c.setShortcut(std::nullopt, ToolID::reopenWindow);
    settle();
    // Changing the shortcut rebuilds the row, so the old pointer can't be used after settle() and
    // the row is looked up again.
    row = windows.findChild<ReopenMenuRows*>();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(shownTexts(*row), QStringList{u"Reopen Notes window"_qs});

    ASSERT_NE(row->button(), nullptr);
    row->button()->click();
    EXPECT_FALSE(panel->isVisible());
    // Both entries are still there just after the click, since reopening waits until the panel has
    // closed. Then the untitled newest one goes and Ideas is left.
    EXPECT_EQ(reopen().closed().size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopen().closed().size() == 1; }, 3000));
    EXPECT_EQ(reopen().closed().first().title, u"Ideas"_qs);
    // The app runs: its window comes to the front, and its own item is pressed a moment later.
    EXPECT_EQ(w.apps->raised, std::vector<quint32>{9});
    EXPECT_TRUE(w.menus->pressed().isEmpty());
    // The press was queued through w.later(), so it takes w.advance() to run it. The time spent in
    // qWaitFor doesn't move the fake clock.
    w.advance(ReopenWindows::pressDelay);
    settle();
    EXPECT_EQ(w.menus->pressed(), (QList<std::pair<qint64, QStringList>>{
                                      {cardAppPid, {u"File"_qs, u"Reopen Closed Window"_qs}}}));
    row = windows.findChild<ReopenMenuRows*>();
    EXPECT_EQ(row->text(), u"Reopen Ideas"_qs);

    // The same row pointer is used after this, so the row has to survive the change and replace
    // only its contents: new text, no button and a dimmed tile.
    reopen().clear();
    settle();
    EXPECT_EQ(row->text(), u"No closed windows yet"_qs);
    EXPECT_EQ(row->button(), nullptr);
    const auto tiles = row->findChildren<ToolTile*>();
    ASSERT_FALSE(tiles.isEmpty());
    EXPECT_TRUE(tiles.back()->isDim());
}

TEST_F(WindowsCardRowsTest, reopensClearSitsAtTheRightOfItsCard)
{
    auto host = TextFit::hosted(new ReopenOptions(reopen()), 560);
    QPushButton* clear = nullptr;
    for (QPushButton* b : host->widget()->findChildren<QPushButton*>())
        if (b->text() == u"Clear"_qs) clear = b;
    ASSERT_TRUE(clear);
    // Two levels up from the button is the card it sits in. The measurement depends on this
    // nesting, so an extra layout widget between them would change what is compared.
    const auto* card = clear->parentWidget()->parentWidget();
    // The button's right edge in the card's coordinates. In a card 500 wide it has to lie beyond
    // 460.
    const int right = clear->mapTo(card, QPoint(clear->width(), 0)).x();
    EXPECT_GT(right, card->width() - 40) << "beside the heading instead of at the right";
}

TEST_F(WindowsCardRowsTest, settingsPanesGiveTheirTextsTheHeightTheyNeed)
{
    // Functions rather than widgets, because each width gets a pane of its own, six in all.
    const std::pair<const char*, std::function<QWidget*()>> panes[] = {
        {"guide", [this] { return new GuideOptions(guide(), [] {}); }},
        {"coach", [this] { return new CoachOptions(coach()); }},
        {"reopen", [this] { return new ReopenOptions(reopen()); }},
    };
    for (const auto& [name, make] : panes) {
        for (int width : {420, 560}) {
            auto host = TextFit::hosted(make(), width);
            // Comparing the joined list with an empty string makes a failure print the texts that
            // were cut off.
            EXPECT_EQ(TextFit::clipped(host.get()).join(QStringLiteral(" | ")).toStdString(), "")
                << name << " at " << width;
        }
    }
}

// The ⌃⌥⌘ keys each pane starts with are written as every other page writes them.
TEST_F(WindowsCardRowsTest, theGuideAndReopenPanesWriteTheirStartingKeysInGlyphs)
{
    const std::tuple<const char*, std::function<QWidget*()>, QString> panes[] = {
        {"guide", [this] { return new GuideOptions(guide(), [] {}); }, u"(⌃⌥⌘/ to start with)"_qs},
        {"reopen", [this] { return new ReopenOptions(reopen()); }, u"(⌃⌥⌘R to start with)"_qs},
    };
    for (const auto& [name, make, keys] : panes) {
        // This pane isn't handed to a host, so the test owns it.
        std::unique_ptr<QWidget> pane(make());
        QStringList texts;
        for (const QLabel* l : pane->findChildren<QLabel*>())
            texts << l->text();
        const QString all = texts.join(u'|');
        EXPECT_TRUE(all.contains(keys)) << name << ": " << all.toStdString();
        // The glyphs have to replace the spelled-out form, not stand beside it.
        EXPECT_FALSE(all.contains(u"Control-"_qs)) << name << ": " << all.toStdString();
    }
}

TEST_F(WindowsCardRowsTest, theGuidePaneNamesInputMonitoringOnlyWhereTheSessionWithholdsIt)
{
    for (bool granted : {false, true}) {
        // Set before the pane is built, so each round's pane is made under its own answer.
        // Withheld means the permission is named, granted means it isn't.
        probe->granted[Permission::inputMonitoring] = granted;
        GuideOptions pane(guide(), [] {});
        bool named = false;
        for (const QLabel* l : pane.findChildren<QLabel*>())
            named = named || l->text().contains(QStringLiteral("Input Monitoring"));
        EXPECT_EQ(named, !granted) << (granted ? "granted by the session" : "withheld");
    }
}

TEST_F(WindowsCardRowsTest, theReopenRowShowsItsTitleWholeAndItsKeysAtTheRightAsTheGuideRowDoes)
{
    const ClosedWindow closed(u"org.example.Notes"_qs, u"Notes"_qs, u"Ideas"_qs, std::nullopt,
                              QStringList{u"File"_qs, u"Reopen Closed Window"_qs}, std::nullopt,
                              1'799'999'500.0);
    w.defaults->setValue(u"reopen.closed"_qs, ClosedWindows::toJson({closed}));
    // Both rows go in one card so that their right edges can be compared in the same coordinates.
    auto& c = makeCaddow({"reopenWindow", "shortcutGuide"});
    const Shortcut key{15, Shortcut::control | Shortcut::option | Shortcut::command};
    c.setShortcut(key, ToolID::reopenWindow);
    SectionCard& windows = card(c);
    panel->resize(330, 300);
    QApplication::processEvents();
    auto* row = windows.findChild<ReopenMenuRows*>();
    ASSERT_TRUE(row && row->button());
    const QLabel* title = nullptr;
    const QLabel* keys = nullptr;
    for (const QLabel* l : row->button()->findChildren<QLabel*>()) {
        if (l->text() == u"Reopen Ideas"_qs) title = l;
        if (l->text() == key.display()) keys = l;
    }
    ASSERT_TRUE(title && keys);
    EXPECT_TRUE(title->isVisible());
    EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text()))
        << "the whole title shows";
    // The hint has to cover the title and the keys together. With a title of 90 and keys of 40 it
    // must exceed 130, or a layout following the hint could squeeze the title.
    EXPECT_GT(row->sizeHint().width(), title->fontMetrics().horizontalAdvance(title->text()) + keys->width())
        << "the row asks for room for its title";
    const int keysRight = keys->mapTo(&windows, QPoint(keys->width(), 0)).x();
    EXPECT_GT(keysRight, windows.width() - 40);
    auto* guideRow = windows.findChild<GuideMenuRow*>();
    ASSERT_TRUE(guideRow);
    const QLabel* hold = nullptr;
    for (const QLabel* l : guideRow->findChildren<QLabel*>())
        if (l->text() == u"hold ⌘"_qs) hold = l;
    ASSERT_TRUE(hold);
    // The edges must match exactly, so the key texts of the two rows line up in one column.
    EXPECT_EQ(hold->mapTo(&windows, QPoint(hold->width(), 0)).x(), keysRight);
    // The same key text: the callout font in the secondary colour.
    EXPECT_EQ(hold->font(), keys->font());
    // Each colour is looked up through the label's own foreground role, so the comparison is of
    // what is drawn even if the two labels use different roles.
    EXPECT_EQ(hold->palette().color(hold->foregroundRole()), keys->palette().color(keys->foregroundRole()));
}

} // namespace
