#include "Kettlewing/Settings/KeyCard.h"

#include "Kettlewing/Look/Motion.h"
#include "KettlewingKit/Core/FirstLaunch.h"
#include "tests/support/TextFit.h"

#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
class KeyCardTest : public ::testing::Test {
protected:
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
    EXPECT_EQ(seen.join(""), QStringLiteral("DBPHXWVJR/SCTMZ"));
    EXPECT_EQ(card.index(), KeyCardView::startIndex());
}

TEST_F(KeyCardTest, shouldNeverMoveWithReducedMotion)
{
    Motion::setReduceMotion(true);
    KeyCardView card(false, 1800);
    card.show();
    EXPECT_FALSE(card.timer()->isActive());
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
    KeyCardView card(true, 0);
    QGridLayout* grid = card.listGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 8);
    ASSERT_NE(grid->itemAtPosition(7, 0), nullptr);
    EXPECT_EQ(grid->itemAtPosition(7, 1), nullptr);
    auto keysOf = [&](int r, int c) {
        return grid->itemAtPosition(r, c)->widget()->findChild<QLabel*>("keys")->text();
    };
    EXPECT_EQ(keysOf(0, 0), QStringLiteral("⌃⌥⌘C"));
    EXPECT_EQ(keysOf(0, 1), QStringLiteral("⌃⌥⌘T"));
    EXPECT_EQ(keysOf(7, 0), QStringLiteral("⌃⌥⌘S"));
    EXPECT_EQ(KeyCardView(false, 0).listGrid(), nullptr);
}

TEST_F(KeyCardTest, shouldShowEveryKeysWordsWholeInANarrowWindow)
{
    auto host = TextFit::hosted(new KeyCardView(true, 0), 560);
    QWidget* viewport = host->viewport();
    const auto does = host->widget()->findChildren<QLabel*>(QStringLiteral("does"));
    ASSERT_EQ(does.size(), 15);
    for (const QLabel* l : does) {
        const bool whole = l->wordWrap() ? l->height() >= l->heightForWidth(l->width())
                                         : l->width() >= l->fontMetrics().horizontalAdvance(l->text());
        EXPECT_TRUE(whole) << l->text().toStdString();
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
    EXPECT_NE(card.letterKey()->symbol(), QStringLiteral("Z"));
    card.hide();
    card.show();
    EXPECT_EQ(card.letterKey()->symbol(), QStringLiteral("Z"));
    EXPECT_EQ(card.index(), KeyCardView::startIndex());
}
} // namespace
