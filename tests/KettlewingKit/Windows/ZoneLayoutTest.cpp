/*
 * These tests cover screen layouts made of columns with relative widths, each split into rows with
 * relative heights. Placing turns the shares into rectangles inside an area, takes half the gap
 * off each side, rounds outwards and numbers the zones; hit testing and position lookup rely on
 * that numbering. Edits change a layout in place and must leave shares that can still be stored.
 * Stored text is read whole or not at all, with the built-in layouts as the fallback.
 */
#include "KettlewingKit/Windows/ZoneLayout.h"

#include "KettlewingKit/Windows/ScreenSpace.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Throws on an unknown name, so a misspelt layout fails its test instead of checking the wrong
// one. The reference points into the built-in list, so tests that edit a layout copy it first.
const ZoneLayout& builtIn(const char* name)
{
    for (const ZoneLayout& l : ZoneLayout::builtIn()) {
        if (l.name == QLatin1String(name)) return l;
    }
    throw std::runtime_error(name);
}

// The column and row are the layout's own indices and are separate from the zone number, which is
// the position in the list.
struct Zone {
    double x, y, w, h;
    int column, row;
};

void expectPlaced(const std::vector<ZoneLayout::Placed>& got, const std::vector<Zone>& want)
{
    // The sizes must match before the loop, which indexes both lists. A failure here leaves only
    // this helper, not the calling test.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].rect.x(), want[i].x);
        EXPECT_EQ(got[i].rect.y(), want[i].y);
        EXPECT_EQ(got[i].rect.width(), want[i].w);
        EXPECT_EQ(got[i].rect.height(), want[i].h);
        EXPECT_EQ(got[i].column, want[i].column);
        EXPECT_EQ(got[i].row, want[i].row);
    }
}

} // namespace

TEST(ZoneLayout, builtInsShouldBeTheFiveInOrder)
{
    const auto& all = ZoneLayout::builtIn();
    ASSERT_EQ(all.size(), 5u);
    const char* names[] = {"Halves", "Thirds", "Grid", "Main and side", "Centre focus"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(all[i].name, QLatin1String(names[i]));
        EXPECT_EQ(all[i].gap, 8);
    }
    // This is the double nearest to one third, compared exactly.
    EXPECT_EQ(all[1].columns[0].width, 0.3333333333333333);
}

TEST(ZoneLayout, placedShouldMatchTheWorkedExamples)
{
    struct Case {
        const char* layout;
        QRectF area;
        std::vector<Zone> want;
    } cases[] = {
        {"Main and side",
         {0, 0, 1000, 1000},
         {{4, 4, 642, 992, 0, 0}, {654, 4, 342, 492, 1, 0}, {654, 504, 342, 492, 1, 1}}},
        {"Thirds",
         {0, 0, 1000, 1000},
         {{4, 4, 326, 992, 0, 0}, {337, 4, 326, 992, 1, 0}, {670, 4, 326, 992, 2, 0}}},
        {"Grid",
         {0, 25, 1440, 875},
         {{4, 29, 712, 430, 0, 0},
          {724, 29, 712, 430, 1, 0},
          {4, 466, 712, 430, 0, 1},
          {724, 466, 712, 430, 1, 1}}},
    };
    // In Main and side the main column spans 650 points, and 4 off each side leave 642. In Grid
    // each row is 437.5 high, so the first zone runs from 29 to 458.5, which rounds up to 459 and
    // gives 430. The second starts at 466.5, rounded down to 466. Grid also shows that numbering
    // goes across before it goes down.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        expectPlaced(builtIn(c.layout).placed(c.area), c.want);
    }
}

TEST(ZoneLayout, sharesShouldBeRelativeAndEmptyColumnsKeepTheirWidth)
{
    // Shares needn't add up to 1: 2 of 3 parts of 300 points is 200.
    const ZoneLayout twoToOne{"2:1", {{2, {1}}, {1, {1}}}, 0};
    expectPlaced(twoToOne.placed({0, 0, 300, 100}), {{0, 0, 200, 100, 0, 0}, {200, 0, 100, 100, 1, 0}});

    // The middle column has no rows, so it yields no zone but still takes up 100 points. The zone
    // after it keeps column index 2.
    const ZoneLayout hole{"hole", {{1, {1}}, {1, {}}, {1, {1}}}, 0};
    expectPlaced(hole.placed({0, 0, 300, 100}), {{0, 0, 100, 100, 0, 0}, {200, 0, 100, 100, 2, 0}});
}

TEST(ZoneLayout, numberingShouldGroupTopsByRoundedBand)
{
    // Area 1000 high from y 0: band 20. Each column has two rows; the lower zones' tops land at
    // leftTop and rightTop (gap 0 keeps them where the shares put them). Tops in one band are
    // numbered left to right; otherwise the higher top comes first.
    struct Case {
        // The top is divided by the band and rounded to the nearest whole number: 511 / 20 = 25.55
        // gives 26 and 509 / 20 = 25.45 gives 25, so the right zone comes first although the tops
        // are 2 points apart.
        double leftTop, rightTop;
        int firstLowerColumn;
    } cases[] = {
        {508, 504, 0},                // 25.4 and 25.2: one row
        {504, 508, 0}, {511, 509, 1}, // 25.55 and 25.45: two rows, 2 points apart
        {509, 511, 0}, {524, 504, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leftTop);
        SCOPED_TRACE(c.rightTop);
        // Each column's shares add up to 1000 on an area 1000 high, so a share reads directly as
        // points.
        const ZoneLayout l{
            "t", {{1, {c.leftTop, 1000 - c.leftTop}}, {1, {c.rightTop, 1000 - c.rightTop}}}, 0};
        const auto p = l.placed({0, 0, 1000, 1000});
        ASSERT_EQ(p.size(), 4u);
        // Both upper zones start at y 0 and so take the first two numbers in every case; only the
        // order of the lower two varies.
        EXPECT_EQ(p[0].column, 0);
        EXPECT_EQ(p[1].column, 1);
        EXPECT_EQ(p[2].column, c.firstLowerColumn);
        EXPECT_EQ(p[3].column, 1 - c.firstLowerColumn);
        EXPECT_EQ(p[2].row, 1);
    }
}

TEST(ZoneLayout, zoneAtShouldReachIntoGapsAndPreferTheLowerNumber)
{
    const ZoneLayout& halves = builtIn("Halves");
    const QRectF area{0, 0, 1000, 1000};
    struct Case {
        QPointF at;
        std::optional<int> want;
    } cases[] = {
        {{100, 500}, 0},   {{900, 500}, 1}, {{500, 500}, 1}, // middle of the gap: grown zone 1 starts at 500
        {{499.9, 500}, 0},                                   // zone 0 grown ends at 500
        {{0, 0}, 0},                                         // the area's corner, in the outer half-gap
        {{1000, 500}, {}},                                   // outside
        {{-1, 500}, {}},
    };
    // Each zone is grown by half the gap before the test, so zone 0 covers 0 to 500 and zone 1
    // starts at 500. Maximum edges don't belong to a zone, which gives x 500 to zone 1 and leaves
    // x 1000 outside.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.x());
        EXPECT_EQ(halves.zone(c.at, area), c.want);
    }
    // Thirds rounds its zones outwards, so grown zones 0 and 1 overlap at x 333: 0 wins.
    EXPECT_EQ(builtIn("Thirds").zone({333.5, 10}, area), 0);
}

TEST(ZoneLayout, zonesNarrowerThanTheGapShouldBeNullAndNeverHit)
{
    // Each column is 15 points wide and the gap takes 20 from each side, so nothing is left. The
    // null zones stay in the list, which keeps the numbers of the others stable.
    const ZoneLayout l{"thin", {{1, {1}}, {1, {1}}}, 40};
    const auto z = l.zones({0, 0, 30, 100});
    ASSERT_EQ(z.size(), 2u);
    EXPECT_TRUE(ScreenSpace::isNull(z[0]));
    EXPECT_EQ(l.zone({10, 50}, {0, 0, 30, 100}), std::nullopt);
}

TEST(ZoneLayout, positionShouldMapNumbersToColumnAndRow)
{
    // Numbers run across the rows, so zone 1 is the top of the second column and zone 2 is the
    // second row of the first. Numbers outside the list give no position.
    const ZoneLayout& grid = builtIn("Grid");
    EXPECT_EQ(grid.position(0), (std::pair{0, 0}));
    EXPECT_EQ(grid.position(1), (std::pair{1, 0}));
    EXPECT_EQ(grid.position(2), (std::pair{0, 1}));
    EXPECT_EQ(grid.position(3), (std::pair{1, 1}));
    EXPECT_EQ(grid.position(4), std::nullopt);
    EXPECT_EQ(grid.position(-1), std::nullopt);
}

TEST(ZoneLayout, dividersShouldClampToTheMinimumShare)
{
    // Moving the divider passes share from one neighbour to the other, and neither half may fall
    // below 0.1. The long 0.30000000000000004 is what 1 - 0.7 gives in doubles; a plain 0.3 would
    // not compare equal.
    struct Case {
        int after;
        double by;
        double left, right;
    } cases[] = {
        {0, 0.2, 0.7, 0.30000000000000004},
        {0, 5, 0.9, 0.1},
        {0, -5, 0.1, 0.9},
        {1, 0.1, 0.5, 0.5}, // no divider after the last column
        {-1, 0.1, 0.5, 0.5},
        {0, std::nan(""), 0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.by);
        // A fresh copy for each case, since the move edits the layout in place.
        ZoneLayout l = builtIn("Halves");
        l.moveColumnDivider(c.after, c.by);
        EXPECT_EQ(l.columns[0].width, c.left);
        EXPECT_EQ(l.columns[1].width, c.right);
    }

    ZoneLayout one{"one", {{1, {1}}}, 8};
    const ZoneLayout before = one;
    // A single column has no divider, so the call must change nothing.
    one.moveColumnDivider(0, 0.3);
    EXPECT_EQ(one, before);

    ZoneLayout grid = builtIn("Grid");
    // Row dividers belong to one column, so the first column keeps its halves. The two later calls
    // name a column that doesn't exist and a last row with no divider below it, and both are
    // ignored.
    grid.moveRowDivider(1, 0, 10);
    EXPECT_EQ(grid.columns[1].rows, (std::vector<double>{0.9, 0.1}));
    EXPECT_EQ(grid.columns[0].rows, (std::vector<double>{0.5, 0.5}));
    grid.moveRowDivider(2, 0, 0.1);
    grid.moveRowDivider(0, 1, 0.1);
    EXPECT_EQ(grid.columns[0].rows, (std::vector<double>{0.5, 0.5}));
}

TEST(ZoneLayout, splitsShouldHalveAndStopAtTheLimits)
{
    ZoneLayout grid = builtIn("Grid");
    // The 0.5 column becomes two of 0.25, each with a copy of the original rows.
    grid.splitColumn(0);
    ASSERT_EQ(grid.columns.size(), 3u);
    EXPECT_EQ(grid.columns[0], (ZoneLayout::Column{0.25, {0.5, 0.5}}));
    EXPECT_EQ(grid.columns[1], (ZoneLayout::Column{0.25, {0.5, 0.5}}));

    // Six columns is the limit, so a further split is ignored.
    ZoneLayout six{"six", std::vector<ZoneLayout::Column>(6, {1, {1}}), 8};
    const ZoneLayout sixBefore = six;
    six.splitColumn(0);
    EXPECT_EQ(six, sixBefore);

    ZoneLayout rows{"rows", {{1, {1}}}, 8};
    rows.splitRow(0, 0);
    EXPECT_EQ(rows.columns[0].rows, (std::vector<double>{0.5, 0.5}));
    // The lower row is split first so that index 0 still means the upper half in the next call.
    // The result is four quarters, the limit for rows, and the split after that does nothing.
    rows.splitRow(0, 1);
    rows.splitRow(0, 0);
    EXPECT_EQ(rows.columns[0].rows, (std::vector<double>{0.25, 0.25, 0.25, 0.25}));
    rows.splitRow(0, 0);
    EXPECT_EQ(rows.columns[0].rows.size(), 4u);
    rows.splitRow(0, 4);
    rows.splitRow(1, 0);
    EXPECT_EQ(rows.columns.size(), 1u);
}

TEST(ZoneLayout, removeShouldGiveTheShareToANeighbour)
{
    struct Case {
        const char* what;
        ZoneLayout layout;
        int column, row;
        std::vector<ZoneLayout::Column> want;
    } cases[] = {
        {"last zone stays", {"a", {{1, {1}}}, 8}, 0, 0, {{1, {1}}}},
        {"column to the right",
         {"b", {{0.2, {1}}, {0.3, {1}}, {0.5, {1}}}, 8},
         1,
         0,
         {{0.2, {1}}, {0.8, {1}}}},
        {"last column to the left", {"c", {{0.2, {1}}, {0.3, {1}}}, 8}, 1, 0, {{0.5, {1}}}},
        {"row below", {"d", {{1, {0.25, 0.5, 0.25}}}, 8}, 0, 0, {{1, {0.75, 0.25}}}},
        {"last row above", {"e", {{1, {0.25, 0.5, 0.25}}}, 8}, 0, 2, {{1, {0.25, 0.75}}}},
        {"out of range", {"f", {{1, {0.5, 0.5}}}, 8}, 0, 2, {{1, {0.5, 0.5}}}},
    };
    // Removing a column's only row removes the column, and its share goes to the right neighbour,
    // or to the left one if it was last: 0.3 + 0.5 = 0.8. Rows pass theirs down, or up from the
    // last. The very last zone can't be removed. The loop takes a non-const reference because
    // remove edits the table's own layout.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.layout.remove(c.column, c.row);
        EXPECT_EQ(c.layout.columns, c.want);
    }
}

TEST(ZoneLayout, storedLayoutsShouldRoundTrip)
{
    std::vector<ZoneLayout> list = ZoneLayout::builtIn();
    // These additions carry shares that don't add up to 1, a column without rows, a layout without
    // columns and both ends of the gap range, 40 and 0.
    list.push_back({"Odd", {{2, {1, 3}}, {1, {1}}, {0.5, {}}}, 40});
    list.push_back({"Tight", {}, 0});
    const auto back = ZoneLayout::listFromJson(ZoneLayout::listToJson(list));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, list);
    // A stored empty list is the user's own and stays empty; only an absent value brings back the
    // built-ins.
    EXPECT_EQ(ZoneLayout::stored(QByteArray("[]")), std::vector<ZoneLayout>{});
    EXPECT_EQ(ZoneLayout::stored(std::nullopt), ZoneLayout::builtIn());
}

TEST(ZoneLayout, unreadableStoredLayoutsShouldReadAsTheBuiltIns)
{
    const char* bad[] = {
        "",
        "{}",
        "[1]",
        R"([{"name":"x","columns":[{"width":1,"rows":[1]}]}])",                 // no gap
        R"([{"columns":[{"width":1,"rows":[1]}],"gap":8}])",                    // no name
        R"([{"name":"x","gap":8}])",                                            // no columns
        R"([{"name":"x","columns":[{"rows":[1]}],"gap":8}])",                   // no width
        R"([{"name":"x","columns":[{"width":1}],"gap":8}])",                    // no rows
        R"([{"name":"x","columns":[{"width":"1","rows":[1]}],"gap":8}])",       // text share
        R"([{"name":"x","columns":[{"width":1,"rows":[1]}],"gap":"8"}])",       // text gap
        R"([{"name":7,"columns":[{"width":1,"rows":[1]}],"gap":8}])",           // number name
        R"([{"name":"x","columns":[{"width":0,"rows":[1]}],"gap":8}])",         // zero width
        R"([{"name":"x","columns":[{"width":1,"rows":[-1]}],"gap":8}])",        // negative row
        R"([{"name":"x","columns":[{"width":1e999,"rows":[1]}],"gap":8}])",     // infinite
        R"([{"name":"x","columns":[{"width":1,"rows":[1]}],"gap":-2}])",        // gap below 0
        R"([{"name":"x","columns":[{"width":1,"rows":[1]}],"gap":40.5}])",      // gap over 40
        R"([{"name":"x","columns":[{"width":1,"rows":[1,1,1,1,1]}],"gap":8}])", // 5 rows
        (R"([{"name":"x","columns":[{"width":1,"rows":[1]},{"width":1,"rows":[1]},{"width":1,"rows":[1]},)"
         R"({"width":1,"rows":[1]},{"width":1,"rows":[1]},{"width":1,"rows":[1]},{"width":1,"rows":[1]}],"gap":8}])"), // 7 columns
        // One good layout does not save a list with a bad one.
        R"([{"name":"ok","columns":[{"width":1,"rows":[1]}],"gap":8},{"name":"x","columns":[],"gap":41}])",
    };
    // Each text is checked at both levels: the strict reader reports nothing, and stored turns
    // that into the built-ins.
    for (const char* json : bad) {
        SCOPED_TRACE(json);
        EXPECT_EQ(ZoneLayout::listFromJson(QByteArray(json)), std::nullopt);
        EXPECT_EQ(ZoneLayout::stored(QByteArray(json)), ZoneLayout::builtIn());
    }

    // The limits themselves are readable; unknown keys are ignored.
    const auto edge = ZoneLayout::listFromJson(
        R"([{"name":"x","columns":[{"width":1,"rows":[1,1,1,1],"more":1}],"gap":40,"extra":true},)"
        R"({"name":"y","columns":[],"gap":0}])");
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->size(), 2u);
}

TEST(ZoneLayout, editsShouldKeepStoredExtremesReadable)
{
    // Readable shares may be tiny or huge; no edit may leave one at 0 or infinite, or the
    // user's list would read back as the built-ins.
    ZoneLayout tiny{"tiny", {{0.01, {1}}, {0.01, {5e-324}}}, 8};
    // The two widths add up to 0.02, so a fixed minimum of 0.1 could not fit here. The far move
    // must still leave the right column above 0 and keep the sum.
    tiny.moveColumnDivider(0, 5);
    EXPECT_GT(tiny.columns[1].width, 0);
    EXPECT_EQ(tiny.columns[0].width + tiny.columns[1].width, 0.02);
    // 5e-324 is the smallest positive double and half of it rounds to 0, so the split has to be
    // refused.
    tiny.splitRow(1, 0);
    EXPECT_EQ(tiny.columns[1].rows.size(), 1u);

    // Two shares of 1e308 add up to more than a double can hold. Moving the divider or merging a
    // removed share would give infinity, so all three calls must leave the layout as it was.
    ZoneLayout huge{"huge", {{1e308, {1e308, 1e308}}, {1e308, {1}}}, 8};
    const ZoneLayout before = huge;
    huge.moveColumnDivider(0, 1);
    huge.remove(0, 0);
    huge.remove(1, 0);
    EXPECT_EQ(huge, before);
    EXPECT_TRUE(ZoneLayout::listFromJson(ZoneLayout::listToJson({tiny, huge})));
}

TEST(ZoneLayout, hugeStoredSharesShouldStillPlaceFiniteZones)
{
    // Adding the widths directly would overflow to infinity and turn each fraction into 0, yet
    // equal shares must still give 500 points each. The right column's zone is second because it
    // starts at the top, ahead of the left column's lower row.
    const ZoneLayout l{"huge", {{1e308, {1e308, 1e308}}, {1e308, {1}}}, 0};
    const auto z = l.zones({0, 0, 1000, 1000});
    ASSERT_EQ(z.size(), 3u);
    EXPECT_EQ(z[0], QRectF(0, 0, 500, 500));
    EXPECT_EQ(z[1], QRectF(500, 0, 500, 1000));
    EXPECT_EQ(z[2], QRectF(0, 500, 500, 500));
}
