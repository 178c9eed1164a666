/*
 * Checks what a SectionCard shows when it is built from the fixture's registration table, and when
 * a clicked row runs its tool. The tests switch tools on through makeCaddow, adjust the table
 * where they need an extra item, and only then build the card from both. Tests that click a row
 * also give the card a popup panel: the click must hide that panel at once, while the tool runs
 * later from the event loop. What has run is read from the fixture's `ran`, so those tests wait
 * for it to fill rather than reading it straight away.
 */
#include "Kettlewing/Menu/SectionCard.h"
#include "Kettlewing/Screen/ColorSwatches.h"
#include "Kettlewing/Screen/ScreenTools.h"
#include "MenuFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QTest>

// The panel's Screen card: the screen tools' rows from their registrations, and the colour
// picker's swatches under them.
class ScreenCardTest : public MenuFixture {
protected:
    // The registered function keeps a reference to tools, so tools must still exist when a card is
    // built from the table. The tests declare it before the card, which also makes the card, and
    // the swatches in it, go first at the end of the test.
    void swatchesFrom(ScreenTools& tools)
    {
        table[ToolID::colorPicker].menuItem = [&tools](Caddow&) { return new ColorSwatches(tools); };
    }
};

TEST_F(ScreenCardTest, onlyTheExtractorShowsOneRowAndNoSwatches)
{
    auto& c = makeCaddow({"textExtractor"});
    ScreenTools tools;
    // The history holds a colour, so swatches missing below can't be put down to having nothing to
    // show: the colour picker is simply not switched on.
    tools.setColorHistory({RGB8{1, 2, 3}});
    swatchesFrom(tools);
    SectionCard card("Screen", c, table);
    ASSERT_EQ(card.rows().size(), 1);
    EXPECT_EQ(card.rows()[0]->text(), "Copy Text from the Screen");
    EXPECT_EQ(card.findChild<ColorSwatches*>(), nullptr);
}

TEST_F(ScreenCardTest, showsTheTenNewestColoursAndOffersEveryFormatWithoutChangingTheSavedOne)
{
    auto& c = makeCaddow({"colorPicker"});
    ScreenTools tools;
    QList<RGB8> history;
    // Sixteen colours are more than the card shows, so the ten counted below come from its own
    // limit and not from the length of the history.
    for (int i = 0; i < 16; ++i)
        history << RGB8{quint8(i), 0, 0};
    tools.setColorHistory(history);
    swatchesFrom(tools);
    SectionCard card("Screen", c, table);
    auto* swatches = card.findChild<ColorSwatches*>();
    ASSERT_NE(swatches, nullptr);
    EXPECT_EQ(swatches->swatches().size(), 10);
    // Set after the card was built: the swatches on screen must follow the history, from ten down
    // to one. 217, 153, 43 is D9, 99, 2B in hexadecimal, which gives the tool tip below.
    tools.setColorHistory({RGB8{217, 153, 43}});
    ASSERT_EQ(swatches->swatches().size(), 1);
    EXPECT_EQ(swatches->swatches()[0]->toolTip(), "Copy #D9992B");
    // The test takes ownership of the menu it is given, so it is deleted when the test ends.
    std::unique_ptr<QMenu> menu(swatches->swatchMenu(0));
    ASSERT_EQ(menu->actions().size(), 5);
    EXPECT_EQ(menu->actions()[0]->text(), "Copy #D9992B");
    const auto before = tools.colorFormat();
    // An entry other than the first is taken, so that a format gets used which the swatch's own
    // tool tip doesn't show. Copying once in that format must leave both the saved format and the
    // history of one colour as they were.
    menu->actions()[2]->trigger();
    EXPECT_EQ(tools.colorFormat(), before);
    EXPECT_EQ(tools.colorHistory().size(), 1);
}

TEST_F(ScreenCardTest, aRowHidesThePanelFirstAndRunsItsToolAMomentLater)
{
    auto& c = makeCaddow({"colorPicker", "screenRuler"});
    QWidget panel(nullptr, Qt::Popup);
    auto* card = new SectionCard("Screen", c, table, &panel);
    (void)card;
    panel.show();
    QApplication::processEvents();
    ASSERT_EQ(card->rows().size(), 2);
    EXPECT_EQ(card->rows()[1]->text(), "Measure the Screen");

    // Started before the click, so the measured time holds the whole delay; started after it, the
    // wait could come out too short.
    QElapsedTimer since;
    since.start();
    card->rows()[1]->click();
    EXPECT_FALSE(panel.isVisible()) << "the panel goes before the tool takes its still";
    // Still empty right after the click: the tool is run by a later event, not from inside the
    // click.
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.empty(); }, 5000));
    // The Screen card waits 150 ms. A timer may fire a twentieth early, 7.5 ms here, and the 10
    // taken off leaves room for that.
    EXPECT_GE(since.elapsed(), 150 - 10);
    // The whole list is compared, so a tool that ran twice, or the colour picker running as well,
    // would fail here.
    EXPECT_EQ(ran, std::vector<ToolID>{ToolID::screenRuler});
}

TEST_F(ScreenCardTest, aRowOfThePopupOverSettingsHidesOnlyThePopup)
{
    auto& c = makeCaddow({"colorPicker"});
    // Settings is the active window; the panel pops up over it.
    QWidget settings;
    settings.setWindowTitle(QStringLiteral("Kettlewing Settings"));
    settings.show();
    QApplication::setActiveWindow(&settings);
    // Activation comes from the window system and takes a moment. Without this wait the panel
    // could open before the settings window is active, and the test would not cover the case it is
    // for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &settings; }, 5000));
    QWidget panel(nullptr, Qt::Popup);
    auto* card = new SectionCard("Screen", c, table, &panel);
    panel.show();
    QApplication::processEvents();
    ASSERT_EQ(card->rows().size(), 1);
    card->rows()[0]->click();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(settings.isVisible()) << "the window behind the panel stays";
    // Waiting here keeps the delayed run within the life of the panel and the fixture, instead of
    // leaving it pending when the test returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.empty(); }, 5000));
}

TEST_F(ScreenCardTest, theSystemCardListsItsRowsThenTheKeyboardLine)
{
    // The tools are named in another order than the one expected below, so the card's order can't
    // simply be the order they were switched on in.
    auto& c = makeCaddow({"keyboard", "hostsEditor", "advancedPaste"});
    table[ToolID::keyboard].menuItem = [](Caddow&) {
        auto* line = new QLabel(QStringLiteral("No keys remapped"));
        line->setObjectName(QStringLiteral("keyboardRemaps"));
        return line;
    };
    SectionCard card("System", c, table);
    QStringList order;
    // Walks the layout from top to bottom. An item without a widget, such as a spacer, gives null,
    // and qobject_cast turns null into null, so it is passed over. The card's heading is picked up
    // too, which is why "System" comes first.
    for (int i = 0; i < card.contentLayout()->count(); ++i) {
        QWidget* w = card.contentLayout()->itemAt(i)->widget();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            order << b->text();
        else if (auto* l = qobject_cast<QLabel*>(w))
            order << l->text();
    }
    EXPECT_EQ(order, QStringList({"System", "Paste from History\u2026", "Edit the Hosts File\u2026",
                                  "No keys remapped"}));
}

TEST_F(ScreenCardTest, theRecentColoursComeAfterAllThreeRows)
{
    auto& c = makeCaddow({"colorPicker", "textExtractor", "screenRuler"});
    ScreenTools tools;
    tools.setColorHistory({RGB8{217, 153, 43}});
    swatchesFrom(tools);
    SectionCard card("Screen", c, table);
    QStringList order;
    // Labels are left out of this walk, so the heading doesn't appear in the expected list. The
    // swatches have no single text to compare and are noted by their type.
    for (int i = 0; i < card.contentLayout()->count(); ++i) {
        QWidget* w = card.contentLayout()->itemAt(i)->widget();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            order << b->text();
        else if (qobject_cast<ColorSwatches*>(w))
            order << "swatches";
    }
    EXPECT_EQ(order,
              QStringList({"Pick a Color", "Copy Text from the Screen", "Measure the Screen", "swatches"}));
}

TEST_F(ScreenCardTest, theSystemCardsRowsActAFifthOfASecondLaterAndOnlyPasteShowsItsShortcut)
{
    auto& c = makeCaddow({"hostsEditor", "advancedPaste"});
    const Shortcut paste{9, Shortcut::control | Shortcut::option | Shortcut::command};
    c.setShortcut(paste, ToolID::advancedPaste);
    // The hosts tool gets a shortcut as well, so the empty text expected for its row means the row
    // leaves the shortcut out, not that there was none to show.
    c.setShortcut(Shortcut{43, Shortcut::control | Shortcut::option | Shortcut::command},
                  ToolID::hostsEditor);
    QWidget panel(nullptr, Qt::Popup);
    auto* card = new SectionCard("System", c, table, &panel);
    panel.show();
    QApplication::processEvents();
    ASSERT_EQ(card->rows().size(), 2);
    // A row without a label of this name gives an empty string, so the checks below can compare
    // text without testing for null first.
    const auto keys = [](QAbstractButton* row) {
        auto* label = row->findChild<QLabel*>(QStringLiteral("shortcut"));
        return label ? label->text() : QString();
    };
    EXPECT_EQ(keys(card->rows()[0]), paste.display());
    EXPECT_EQ(keys(card->rows()[1]), QString()) << "the hosts row has no detail";

    for (int i : {0, 1}) {
        // The click of the first round hid the panel, so it is shown again. The list is cleared
        // too: otherwise the wait in the second round would end at once on the first round's
        // entry, and the time measured would mean nothing.
        panel.show();
        ran.clear();
        QElapsedTimer since;
        since.start();
        card->rows()[i]->click();
        EXPECT_FALSE(panel.isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.empty(); }, 5000));
        // Timers may fire a twentieth early.
        EXPECT_GE(since.elapsed(), 190);
    }
    // The second round cleared what the first one ran, so just the hosts editor is left.
    EXPECT_EQ(ran, std::vector<ToolID>{ToolID::hostsEditor});
}

// The moment between the panel going and a section's row acting: the Finder rows (the journal's
// among them) open their window sooner than a screen tool takes its still.
TEST(SectionCardDelay, eachSectionsRowsActAfterTheirOwnMoment)
{
    const struct {
        const char* section;
        int ms;
    } cases[] = {{"Screen", 150}, {"Finder", 100}, {"Presenting", 200}, {"System", 200}};
    for (const auto& c : cases)
        EXPECT_EQ(SectionCard::runDelayMs(QString::fromLatin1(c.section)), c.ms) << c.section;
}
