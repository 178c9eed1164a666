/*
 * Checks which cards the menu's column shows and how much space they take. The rules are tested
 * first as static calls on MenuCards, with no fixture: the sections a set of enabled tools brings
 * up, the height granted for a display, and the starter tools. The widget tests then build on
 * MenuFixture: makeCaddow stores the enabled tools, MenuCards is constructed over that Caddow and
 * the fixture's table, and later changes made on the Caddow must show up in the same MenuCards
 * object.
 */
#include "Kettlewing/Menu/MenuCards.h"

#include "Kettlewing/Look/RowButton.h"
#include "Kettlewing/Menu/StarterCard.h"
#include "Kettlewing/Run/RunCard.h"
#include "KettlewingKit/Menu/MenuOrder.h"
#include "MenuFixture.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
struct SectionCase {
    const char* name;
    std::set<ToolID> enabled;
    QStringList shown;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SectionCase; without it a failing case would be printed as raw bytes.
void PrintTo(const SectionCase& c, std::ostream* os)
{
    *os << c.name;
}

// The test walks this list in order, so the expected lists above a single name must follow the
// same order: awake and screenRuler give Everyday before Screen.
const QStringList standard{"Everyday", "Screen", "System", "Presenting", "Windows", "Finder", "Launcher"};

class SectionRule : public ::testing::TestWithParam<SectionCase> {};
} // namespace

TEST_P(SectionRule, shouldShowExactlyTheSectionsWhoseToolsAreOn)
{
    QStringList shown;
    for (const auto& name : standard)
        if (MenuCards::sectionShows(name, GetParam().enabled)) shown << name;
    EXPECT_EQ(shown, GetParam().shown);
}

// The lambda turns the name field into the test's suffix, so names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectionRule,
    ::testing::Values(SectionCase{"nothingOn", {}, {}},
                      SectionCase{"onlyTheJournalBringsTheFinderCard", {ToolID::fileJournal}, {"Finder"}},
                      SectionCase{"onlyStageBringsPresenting", {ToolID::stage}, {"Presenting"}},
                      SectionCase{"coachIsAWindowsTool", {ToolID::shortcutCoach}, {"Windows"}},
                      SectionCase{"runIsTheLauncher", {ToolID::run}, {"Launcher"}},
                      SectionCase{
                          "awakeAndRuler", {ToolID::awake, ToolID::screenRuler}, {"Everyday", "Screen"}},
                      SectionCase{"pasteIsSystem", {ToolID::advancedPaste}, {"System"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MenuCardsRules, shouldNeverShowAnUnknownSection)
{
    // With the whole of allToolIDs enabled, only the name can cause a refusal. "screen" differs
    // from the real "Screen" in case alone, so matching has to be case-sensitive.
    std::set<ToolID> all(allToolIDs.begin(), allToolIDs.end());
    EXPECT_FALSE(MenuCards::sectionShows("screen", all));
    EXPECT_FALSE(MenuCards::sectionShows("Elsewhere", all));
}

TEST(MenuCardsRules, shouldLeaveRoomForThePanelOnTheDisplayUnderThePointer)
{
    // The margin is not a fixed amount: 1000 loses 100 and 300 loses 60. With no display height
    // known, the room is a flat 700.
    EXPECT_EQ(MenuCards::room(1000.0), 900);
    EXPECT_EQ(MenuCards::room(300.0), 240);
    EXPECT_EQ(MenuCards::room(std::nullopt), 700);
}

TEST(MenuCardsRules, shouldOfferRunAwakeAndMouseToolsAsStarters)
{
    EXPECT_EQ(MenuCards::starters(), (std::vector<ToolID>{ToolID::run, ToolID::awake, ToolID::mouseTools}));
}

class MenuCardsTest : public MenuFixture {};

TEST_F(MenuCardsTest, shouldShowOnlyTheStarterCardWhileNothingIsOn)
{
    auto& c = makeCaddow({});
    MenuCards cards(c, table);
    EXPECT_TRUE(cards.showsStarter());
    EXPECT_TRUE(cards.shownSections().isEmpty());
}

TEST_F(MenuCardsTest, shouldReplaceTheStarterCardWhenATileSwitchesItsToolOn)
{
    auto& c = makeCaddow({});
    MenuCards cards(c, table);
    auto* starter = cards.findChild<StarterCard*>();
    ASSERT_NE(starter, nullptr);
    ASSERT_EQ(starter->tiles().size(), 3);
    starter->tiles()[1]->click(); // awake
    EXPECT_TRUE(c.isOn(ToolID::awake));
    // The click reaches the fixture's recording start callback exactly once, so a second start of
    // the same tool would fail here too.
    EXPECT_EQ(started, std::vector<ToolID>{ToolID::awake});
    EXPECT_FALSE(cards.showsStarter());
    EXPECT_EQ(cards.shownSections(), QStringList{"Everyday"});

    // Switched off on the Caddow and not through a tile, so the cards have to follow changes made
    // elsewhere.
    c.setOn(ToolID::awake, false);
    EXPECT_TRUE(cards.showsStarter());
    EXPECT_TRUE(cards.shownSections().isEmpty());
}

TEST_F(MenuCardsTest, shouldFollowTheUsersSectionOrder)
{
    table[ToolID::run].card = [](Caddow&) { return new QWidget; };
    auto& c = makeCaddow({"awake", "run"});
    MenuCards cards(c, table);
    EXPECT_EQ(cards.shownSections(), (QStringList{"Everyday", "Launcher"}));
    // The offset counts places in the full order, not among the two shown cards: Launcher is at
    // index 6 there, and 6 - 6 puts it at index 0.
    c.setGroupOrder(MenuOrder::move("Launcher", -6, c.groupOrder()));
    EXPECT_EQ(cards.shownSections(), (QStringList{"Launcher", "Everyday"}));
}

TEST_F(MenuCardsTest, shouldBeNoTallerThanTheRoom)
{
    auto& c = makeCaddow({});
    MenuCards cards(c, table);
    EXPECT_LE(cards.height(), 700);
    EXPECT_GT(cards.height(), 0);
}

TEST_F(MenuCardsTest, starterCardShouldNameTheToolCountAndEachTilesTool)
{
    auto& c = makeCaddow({});
    bool opened = false;
    StarterCard card(c, MenuCards::starters(), [&] { opened = true; });
    EXPECT_EQ(StarterCard::settingsTitle(), "See All 23 Tools in Settings");
    EXPECT_EQ(card.settingsButton()->text(), "See All 23 Tools in Settings");
    EXPECT_EQ(card.tiles()[1]->toolTip(), "Turn on Awake: Keeps the computer awake for a while, until a "
                                          "time, or while an app runs or a download "
                                          "finishes.");
    card.settingsButton()->click();
    EXPECT_TRUE(opened);
}

TEST_F(MenuCardsTest, theScrollBarLeavesEveryCardWhole)
{
    // More cards than the room holds, each needing the whole column.
    QStringList on;
    for (ToolID tool : allToolIDs) {
        // Replaces the registered cards, including the AwakeCard the fixture sets, so the heights
        // and widths here are known.
        table[tool].card = [](Caddow&) {
            auto* card = new QWidget;
            card->setMinimumSize(MenuCards::cardWidth, 120);
            return card;
        };
        on << rawValue(tool);
    }
    auto& c = makeCaddow(on);
    MenuCards cards(c, table);
    cards.show();
    // Handling one round of events can post further layout work, which the second round picks up
    // before the geometry is read.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    auto* area = cards.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(area->verticalScrollBar()->isVisible())
        << "the cards must outgrow the room for the test to mean anything";
    // The viewport is what remains once the bar has taken its width, so this fails if the bar is
    // squeezed into the cards' column.
    EXPECT_GE(area->viewport()->width(), MenuCards::cardWidth) << "the cards keep their width beside the bar";
    EXPECT_GE(area->verticalScrollBar()->mapTo(&cards, QPoint()).x(), MenuCards::cardWidth)
        << "the bar covers no card";
    EXPECT_EQ(cards.sizeHint().width(), cards.width()) << "the panel makes room for the wider column";
}

TEST_F(MenuCardsTest, theLaunchersRowIsTheSharedRowWithItsKeysAtTheCardsRightEdge)
{
    auto& c = makeCaddow({"run"});
    const Shortcut key{49, Shortcut::control | Shortcut::option | Shortcut::command};
    c.setShortcut(key, ToolID::run);
    RunCard card(c);
    card.resize(330, card.sizeHint().height());
    card.show();
    QCoreApplication::processEvents();
    // The cast gives null both when no button exists and when the first one found is of another
    // class, so the assertion below covers both.
    auto* row = qobject_cast<RowButton*>(card.findChild<QAbstractButton*>());
    ASSERT_TRUE(row) << "the card's row is the shared one";
    EXPECT_EQ(row->title(), QStringLiteral("Run…"));
    EXPECT_EQ(row->keys(), key.display());
    auto* keys = row->findChild<QLabel*>(QStringLiteral("shortcut"));
    ASSERT_TRUE(keys);
    const int right = keys->mapTo(&card, QPoint(keys->width(), 0)).x();
    // QRect::right() is the last pixel inside, hence the + 1: a contents rectangle 330 wide from 0
    // has right() 329 and its edge at 330, from which the layout's right margin is taken.
    EXPECT_EQ(right, card.contentsRect().right() + 1 - card.contentLayout()->contentsMargins().right());
}
