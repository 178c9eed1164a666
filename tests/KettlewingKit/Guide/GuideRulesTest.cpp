/*
 * Checks two sets of rules for the shortcut guide: how menu groups are spread over columns, and
 * when holding ⌘ opens or closes the panel. The column tests compare group sizes alone, through
 * shape(). The hold tests drive HoldCommand with made-up times, so nothing waits on a real clock.
 * Poll stands in for the panel's owner and carries the open and showing flags from one tick to the
 * next.
 */
#include "KettlewingKit/Guide/GuideRules.h"

#include <gtest/gtest.h>

using GuideRules::HoldAction;
using GuideRules::HoldCommand;
using GuideRules::Modifiers;

namespace {

// Groups are named Menu0, Menu1 and so on, and hold as many shortcuts as their size says.
QList<MenuGroup> groupsOf(std::initializer_list<int> sizes)
{
    QList<MenuGroup> out;
    int n = 0;
    for (int size : sizes) {
        MenuGroup g{QStringLiteral("Menu%1").arg(n++), {}};
        for (int i = 0; i < size; ++i)
            g.second << MenuShortcut{g.first, QString::number(i), u"⌘A"_qs};
        out << g;
    }
    return out;
}

QList<QList<int>> shape(const QList<QList<MenuGroup>>& columns)
{
    QList<QList<int>> out;
    for (const auto& column : columns) {
        QList<int> sizes;
        for (const auto& g : column)
            sizes << int(g.second.size());
        out << sizes;
    }
    return out;
}

TEST(GuideColumns, BalancesByLines)
{
    struct Case {
        std::initializer_list<int> sizes;
        QList<QList<int>> want;
    };
    // Groups stay whole and in order: 10, 30, 5, 7 in three columns puts the last two together, as
    // 12 lines are still fewer than 30.
    const Case cases[] = {
        {{7}, {{7}}},
        {{3, 4}, {{3}, {4}}},
        {{10, 30, 5, 7}, {{10}, {30}, {5, 7}}},
        {{2, 2, 2, 2, 2, 2}, {{2, 2}, {2, 2}, {2, 2}}},
        {{}, {{}}},
    };
    for (const Case& c : cases) {
        const auto groups = groupsOf(c.sizes);
        // No groups still ask for one column, which is why the last case expects a single empty
        // one.
        const int n = std::min<int>(std::max<qsizetype>(groups.size(), 1), GuideRules::maxColumns);
        EXPECT_EQ(shape(GuideRules::chunk(groups, n)), c.want);
    }
}

const Modifiers command{true, false, false, false};
const Modifiers none{};
const Modifiers commandShift{true, true, false, false};

// One tick every 0.1 s from 0, the last key-down long before.
struct Poll {
    HoldCommand hold;
    bool open = false;
    bool showing = false;
    double lastKeyDown = -100;

    HoldAction at(double now, const Modifiers& m)
    {
        const HoldAction a = hold.tick(m, now, now - lastKeyDown, open, showing);
        // A show only marks the read as under way. The test itself sets open once the panel would
        // be up.
        if (a == HoldAction::show) showing = true;
        if (a == HoldAction::hide) open = false;
        return a;
    }
};

TEST(GuideHold, ShowsAfterOneSecondOfCommandAlone)
{
    Poll p;
    for (int t = 0; t < 10; ++t)
        EXPECT_EQ(p.at(t / 10.0, command), HoldAction::none) << t;
    EXPECT_EQ(p.at(1.0, command), HoldAction::show);
    // The read is under way: no second one.
    EXPECT_EQ(p.at(1.1, command), HoldAction::none);
    p.showing = false;
    p.open = true;
    EXPECT_EQ(p.at(1.2, command), HoldAction::none);
    // An open panel stays while ⌘ is down with another modifier, and goes when ⌘ goes up.
    EXPECT_EQ(p.at(1.3, commandShift), HoldAction::none);
    EXPECT_TRUE(p.open);
    EXPECT_EQ(p.at(1.4, none), HoldAction::hide);
}

TEST(GuideHold, LettingGoEarlyShowsNothing)
{
    Poll p;
    for (int t = 0; t < 9; ++t)
        EXPECT_EQ(p.at(t / 10.0, command), HoldAction::none);
    EXPECT_EQ(p.at(0.9, none), HoldAction::none);
    EXPECT_EQ(p.at(1.0, command), HoldAction::none);
    // The release at 0.9 ended the first hold, so the press at 1.0 starts a new one from zero.
    EXPECT_EQ(p.hold.heldSince, 1.0);
}

TEST(GuideHold, CommandWithAnotherModifierNeverShows)
{
    Poll p;
    for (int t = 0; t < 40; ++t)
        EXPECT_EQ(p.at(t / 10.0, commandShift), HoldAction::none);
    Modifiers withControl{true, false, false, true};
    for (int t = 40; t < 60; ++t)
        EXPECT_EQ(p.at(t / 10.0, withControl), HoldAction::none);
}

TEST(GuideHold, KeyDownDuringTheHoldRestartsTheSecond)
{
    Poll p;
    for (int t = 0; t < 8; ++t)
        p.at(t / 10.0, command);
    // The key falls inside the hold that began at 0, so the tick at 0.8 starts the second over.
    // Without that, the panel would have come at 1.0.
    p.lastKeyDown = 0.75; // ⌘C
    EXPECT_EQ(p.at(0.8, command), HoldAction::none);
    for (int t = 9; t < 18; ++t)
        EXPECT_EQ(p.at(t / 10.0, command), HoldAction::none) << t;
    EXPECT_EQ(p.at(1.8, command), HoldAction::show);
}

TEST(GuideHold, KeyDownHidesAnOpenPanel)
{
    Poll p;
    p.open = true;
    p.at(0.0, command);
    // The tick at 0.4 sees a key 0.05 s old, later than the hold's start at 0, and hides the panel
    // although ⌘ is still down.
    p.lastKeyDown = 0.35;
    EXPECT_EQ(p.at(0.4, command), HoldAction::hide);
}

TEST(GuideHold, NoKeySeenYetCountsAsNoKeyDown)
{
    HoldCommand hold;
    EXPECT_EQ(hold.tick(command, 0, std::nullopt, false, false), HoldAction::none);
    EXPECT_EQ(hold.tick(command, 1.0, std::nullopt, false, false), HoldAction::show);
}

} // namespace
