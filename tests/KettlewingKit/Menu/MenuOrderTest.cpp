/*
 * Pins how a stored list of menu sections becomes a complete order, how that order is compared
 * with the standard one, and how a section is moved within it. Normalising comes first because the
 * other two build on it: isStandard() and move() both accept incomplete or faulty lists and work
 * on the completed form. Nothing is saved between calls; each test passes the order in and checks
 * what comes back.
 */
#include "KettlewingKit/Menu/MenuOrder.h"

#include "KettlewingKit/Core/Catalog.h"
#include "tests/KettlewingKit/Core/KitPrinters.h"

#include <gtest/gtest.h>

namespace {
const QStringList standardOrder{"Everyday", "Screen", "System",  "Presenting",
                                "Windows",  "Finder", "Launcher"};
}

struct NormalizeCase {
    const char* name;
    // No value stands for an order that was never stored, and must give the same result as an
    // empty list.
    std::optional<QStringList> stored;
    QStringList expected;
};

class MenuOrderNormalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(MenuOrderNormalize, shouldGiveACompleteOrder)
{
    EXPECT_EQ(MenuOrder::normalized(GetParam().stored), GetParam().expected);
}

// Known names keep the place of their first appearance, then the missing ones follow in standard
// order. From Launcher, Misc, Launcher, screen, Screen there remain Launcher and Screen, and the
// other five are added. Names must match exactly, including case and spaces.
INSTANTIATE_TEST_SUITE_P(
    MenuOrder, MenuOrderNormalize,
    ::testing::Values(
        NormalizeCase{"noList", std::nullopt, standardOrder},
        NormalizeCase{"emptyList", QStringList{}, standardOrder},
        NormalizeCase{"oneNameFirstRestInStandardOrder",
                      QStringList{"Finder"},
                      {"Finder", "Everyday", "Screen", "System", "Presenting", "Windows", "Launcher"}},
        NormalizeCase{"unknownRepeatedAndMiscasedDropped",
                      QStringList{"Launcher", "Misc", "Launcher", "screen", "Screen"},
                      {"Launcher", "Screen", "Everyday", "System", "Presenting", "Windows", "Finder"}},
        NormalizeCase{
            "completeOrderKept",
            QStringList{"Launcher", "Finder", "Windows", "Presenting", "System", "Screen", "Everyday"},
            {"Launcher", "Finder", "Windows", "Presenting", "System", "Screen", "Everyday"}},
        NormalizeCase{"spacedNameDropped", QStringList{" Finder", "Finder "}, standardOrder}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MenuOrder, shouldKeepTheCatalogueGroupOrderButNotCallItStandard)
{
    // The catalogue lists the same sections in another order, so normalising has nothing to
    // change, yet the result is not standard.
    EXPECT_EQ(MenuOrder::normalized(Catalog::groups()), Catalog::groups());
    EXPECT_FALSE(MenuOrder::isStandard(Catalog::groups()));
    EXPECT_EQ(MenuOrder::standard(), standardOrder);
}

TEST(MenuOrder, shouldCallIncompleteStandardPrefixesStandard)
{
    // The list is completed before it is compared, so leaving out the tail makes no difference.
    // "Screen" alone fails because it would then stand before "Everyday".
    EXPECT_TRUE(MenuOrder::isStandard({"Everyday", "Screen"}));
    EXPECT_TRUE(MenuOrder::isStandard({}));
    EXPECT_TRUE(MenuOrder::isStandard({"Everyday", "Nope", "Everyday"}));
    EXPECT_FALSE(MenuOrder::isStandard({"Screen"}));
}

struct MoveCase {
    const char* name;
    const char* section;
    int offset;
    QStringList order;
    QStringList expected;
};

class MenuOrderMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MenuOrderMove, shouldExchangeTwoSectionsOrLeaveTheOrder)
{
    const auto& c = GetParam();
    EXPECT_EQ(MenuOrder::move(c.section, c.offset, c.order), c.expected);
}

// The section trades places with the one at its index plus the offset, and those between stay put:
// Everyday at 0 with offset 3 swaps with Presenting. A target outside the list changes nothing.
// Screen is at 1, so adding the largest int would overflow if the sum were made in int.
INSTANTIATE_TEST_SUITE_P(
    MenuOrder, MenuOrderMove,
    ::testing::Values(
        MoveCase{"screenUp",
                 "Screen",
                 -1,
                 standardOrder,
                 {"Screen", "Everyday", "System", "Presenting", "Windows", "Finder", "Launcher"}},
        MoveCase{"firstUpUnchanged", "Everyday", -1, standardOrder, standardOrder},
        MoveCase{"lastDownUnchanged", "Launcher", 1, standardOrder, standardOrder},
        MoveCase{"unknownUnchanged", "Misc", 1, standardOrder, standardOrder},
        MoveCase{"largeOffsetSwapsOnlyTheTwo",
                 "Everyday",
                 3,
                 standardOrder,
                 {"Presenting", "Screen", "System", "Everyday", "Windows", "Finder", "Launcher"}},
        MoveCase{"hugeOffsetUnchanged", "Screen", std::numeric_limits<int>::max(), standardOrder,
                 standardOrder},
        MoveCase{"hugeNegativeOffsetUnchanged", "Screen", std::numeric_limits<int>::min(), standardOrder,
                 standardOrder},
        MoveCase{"storedOrderIsNormalizedFirst",
                 "Finder",
                 -1,
                 {"Finder", "Finder", "junk"},
                 {"Finder", "Everyday", "Screen", "System", "Presenting", "Windows", "Launcher"}},
        MoveCase{"missingSectionMovesFromItsAddedPlace",
                 "Launcher",
                 -1,
                 {"Finder"},
                 {"Finder", "Everyday", "Screen", "System", "Presenting", "Launcher", "Windows"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MenuOrder, shouldBeStandardAgainAfterMovingEverythingBack)
{
    // Finder goes from index 5 to 3 and Presenting takes its place; the opposite offset swaps the
    // same two back.
    QStringList order = MenuOrder::move("Finder", -2, MenuOrder::standard());
    EXPECT_FALSE(MenuOrder::isStandard(order));
    order = MenuOrder::move("Finder", 2, order);
    EXPECT_TRUE(MenuOrder::isStandard(order));
    EXPECT_EQ(QString(MenuOrder::defaultsKey), "menu.groupOrder");
}
