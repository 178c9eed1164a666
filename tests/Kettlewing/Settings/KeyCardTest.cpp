/*
 * Checks the card that shows the shortcuts, both as a moving set of keys and as a list of the
 * whole table. The moving card starts at Z and goes one row on at each tick, driven by a timer
 * that runs only while the card is shown and motion is allowed. Tests that step the card call
 * tick() themselves, so they need no waiting. The layout tests host the list at a width of 560 and
 * measure its cells and labels.
 */
#include "Kettlewing/Settings/KeyCard.h"

#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/Motion.h"
#include "KettlewingKit/Core/FirstLaunch.h"
#include "tests/support/TextFit.h"

#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
class KeyCardTest : public ::testing::Test {
protected:
    // The setting is global, so it is fixed before and after each test; a test that needs movement
    // turns it off itself.
    void SetUp() override { Motion::setReduceMotion(true); }
    void TearDown() override { Motion::setReduceMotion(true); }
};

TEST_F(KeyCardTest, shouldStartAtZAndWalkTheTableWrappingAfterTheLastRow)
{
    Motion::setReduceMotion(false);
    KeyCardView card(false, 0);
    ASSERT_EQ(KeyCard::keys().size(), 15u);
    EXPECT_EQ(card.letterKey()->symbol(), QStringLiteral("Z"));
    EXPECT_EQ(card.doesLabel()->text(), QStringLiteral("Zoom"));
    EXPECT_EQ(card.hookLabel()->text(), QStringLiteral("Z for zoom"));
    QStringList seen;
    for (int i = 0; i < 15; ++i) {
        card.tick();
        seen << card.letterKey()->symbol();
    }
    // In the list's order C is row 0, Z row 3 and S row 14. The walk goes from D at row 4 to S,
    // wraps to C, T, M and is back at Z after 15 ticks.
    EXPECT_EQ(seen.join(""), QStringLiteral("DBPHXWVJR/SCTMZ"));
    EXPECT_EQ(card.index(), KeyCardView::startIndex());
}

TEST_F(KeyCardTest, shouldNeverMoveWithReducedMotion)
{
    Motion::setReduceMotion(true);
    KeyCardView card(false, 1800);
    card.show();
    EXPECT_FALSE(card.timer()->isActive());
    // Calling tick() directly checks that the tick itself refuses to move, not just that the timer
    // is off.
    for (int i = 0; i < 5; ++i)
        card.tick();
    EXPECT_EQ(card.letterKey()->symbol(), QStringLiteral("Z"));
}

TEST_F(KeyCardTest, shouldTickOnlyWhileShown)
{
    Motion::setReduceMotion(false);
    KeyCardSettings settings;
    QTimer* timer = settings.card()->timer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1800);
    EXPECT_FALSE(timer->isActive());
    settings.show();
    EXPECT_TRUE(timer->isActive());
    settings.hide();
    EXPECT_FALSE(timer->isActive());
}

TEST_F(KeyCardTest, shouldListTheTableTwoToALineWithTheLastAlone)
{
    auto host = TextFit::hosted(new KeyCardView(true, 0), 560);
    // Only a card built with true has a list; the last line of this test checks the null of the
    // other kind.
    FlowLayout* list = static_cast<KeyCardView*>(host->widget())->listGrid();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 15);
    auto cell = [&](int i) { return list->itemAt(i)->widget(); };
    auto keysOf = [&](int i) { return cell(i)->findChild<QLabel*>("keys")->text(); };
    // Read left to right, two to a line: eight lines, the last holding one.
    QList<int> lines;
    // A cell whose y differs from the last one noted starts a new line: 15 cells give seven pairs
    // and one alone, so 8.
    for (int i = 0; i < 15; ++i)
        if (lines.isEmpty() || lines.last() != cell(i)->y()) lines << cell(i)->y();
    EXPECT_EQ(lines.size(), 8);
    for (int i = 0; i + 1 < 15; i += 2) {
        EXPECT_EQ(cell(i)->y(), cell(i + 1)->y()) << i;
        EXPECT_LT(cell(i)->x() + cell(i)->width(), cell(i + 1)->x()) << i;
    }
    EXPECT_GT(cell(14)->y(), cell(13)->y());
    EXPECT_EQ(cell(14)->x(), cell(0)->x());
    EXPECT_EQ(keysOf(0), QStringLiteral("⌃⌥⌘C"));
    EXPECT_EQ(keysOf(1), QStringLiteral("⌃⌥⌘T"));
    EXPECT_EQ(keysOf(14), QStringLiteral("⌃⌥⌘S"));
    EXPECT_EQ(KeyCardView(false, 0).listGrid(), nullptr);
}

TEST_F(KeyCardTest, shouldShowEveryKeysWordsWholeInANarrowWindow)
{
    auto host = TextFit::hosted(new KeyCardView(true, 0), 560);
    QWidget* viewport = host->viewport();
    const auto does = host->widget()->findChildren<QLabel*>(QStringLiteral("does"));
    ASSERT_EQ(does.size(), 15);
    for (const QLabel* l : does) {
        // A wrapped label loses words below its edge and an unwrapped one at the side, so each is
        // measured in that direction.
        const bool whole = l->wordWrap() ? l->height() >= l->heightForWidth(l->width())
                                         : l->width() >= l->fontMetrics().horizontalAdvance(l->text());
        EXPECT_TRUE(whole) << l->text().toStdString();
        // The right edge is mapped into the viewport, because a label wide enough for its words
        // could still reach past the visible part.
        EXPECT_LE(l->mapTo(viewport, QPoint(l->width(), 0)).x(), viewport->width())
            << l->text().toStdString();
    }
}

TEST_F(KeyCardTest, shouldNameTheKeysByWordForAccessibility)
{
    KeyCardView card(false, 0);
    QStringList names;
    QList<int> widths;
    for (KeyCap* key : card.keys()) {
        names << key->accessibleName();
        widths << key->width();
    }
    // No fn key before the held ones: a Linux keyboard need not have one, and no shortcut uses it.
    EXPECT_EQ(names, (QStringList{"Ctrl", "Alt", "Super", "Z"}));
    // ⌘ is the wide one.
    EXPECT_GT(widths[2], widths[1]);
    EXPECT_EQ(widths[0], widths[1]);
    EXPECT_EQ(widths[3], widths[0]);
}

TEST_F(KeyCardTest, shouldLightEveryKeyItShowsAndSayOnceWhatTheSignsAreHere)
{
    KeyCardView card(false, 0);
    for (KeyCap* key : card.keys()) {
        EXPECT_TRUE(key->isLit()) << key->accessibleName().toStdString();
        EXPECT_NE(key->word(), QStringLiteral("fn"));
    }
    KeyCardSettings settings;
    QStringList notes;
    for (QLabel* label : settings.findChildren<QLabel*>())
        if (label->text() == KeyCardSettings::superAltNote()) notes << label->text();
    EXPECT_EQ(notes.size(), 1);
}

TEST_F(KeyCardTest, shouldStartOverAtItsFirstLetterWhenShownAgain)
{
    Motion::setReduceMotion(false);
    KeyCardView card(false, 0);
    card.show();
    card.tick();
    card.tick();
    // Two ticks lead from Z over D to B, so the Z seen after showing again can only come from
    // starting over.
    EXPECT_NE(card.letterKey()->symbol(), QStringLiteral("Z"));
    card.hide();
    card.show();
    EXPECT_EQ(card.letterKey()->symbol(), QStringLiteral("Z"));
    EXPECT_EQ(card.index(), KeyCardView::startIndex());
}
} // namespace
