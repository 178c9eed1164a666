#include "KettlewingKit/Mirror/MirrorCrop.h"

#include <gtest/gtest.h>

namespace {

struct SourceCase {
    QRectF fraction;
    QSizeF window;
    QRectF expected;
};

TEST(MirrorCrop, SourceClipsRejectsSliversAndRoundsOutward)
{
    const SourceCase cases[] = {
        {{0.25, 0.25, 0.5, 0.5}, {800, 600}, {200, 150, 400, 300}},
        // Clipped at the left edge.
        {{-0.1, 0.5, 0.3, 0.2}, {800, 600}, {0, 300, 160, 120}},
        // Rounded outward: 33.3 → 33, 133.2 → 134.
        {{0.1, 0.1, 0.3, 0.3}, {333, 333}, {33, 33, 101, 101}},
        // A drag from bottom right to top left is the same rectangle.
        {{0.75, 0.75, -0.5, -0.5}, {800, 600}, {200, 150, 400, 300}},
        // Slivers and misses mean the whole window.
        {{0.2, 0.2, 0.01, 0.5}, {800, 600}, {0, 0, 800, 600}},
        {{0.2, 0.2, 0.5, 0.02}, {800, 600}, {0, 0, 800, 600}},
        {{1.5, 1.5, 0.3, 0.3}, {800, 600}, {0, 0, 800, 600}},
        {{-0.5, 0.2, 0.4, 0.4}, {800, 600}, {0, 0, 800, 600}},
        // Mostly outside: only the part inside counts, and that part is a sliver.
        {{0.99, 0.2, 0.5, 0.5}, {800, 600}, {0, 0, 800, 600}},
        // Past the far edges: clipped to the window.
        {{0.5, 0.5, 1, 1}, {1000, 500}, {500, 250, 500, 250}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MirrorCrop::source(c.fraction, c.window), c.expected)
            << c.fraction.x() << "," << c.fraction.y() << " " << c.fraction.width() << "×"
            << c.fraction.height();
}

TEST(MirrorCrop, FitShrinksToTheBoxNeverGrows)
{
    const QSizeF box(MirrorCrop::boxWidth, MirrorCrop::boxHeight);
    const std::pair<QSizeF, QSizeF> cases[] = {
        {{2000, 500}, {640, 160}}, {{500, 1000}, {240, 480}}, {{300, 200}, {300, 200}},
        {{0, 100}, {640, 480}},    {{100, -4}, {640, 480}},   {{1281, 961}, {640, 480}},
        {{640, 480}, {640, 480}},
    };
    for (const auto& [size, expected] : cases)
        EXPECT_EQ(MirrorCrop::fit(size, box), expected) << size.width() << "×" << size.height();
}

MirrorChoice::Window window(quint32 id, QSizeF size, int layer = 0, qint64 pid = 10, QString app = "Editor")
{
    return {id, QRectF(QPointF(0, 0), size), layer, pid, app, QStringLiteral("Doc %1").arg(id)};
}

TEST(MirrorChoice, OffersOrdinaryWindowsOfOtherAppsThatAreBigEnough)
{
    const QList<MirrorChoice::Window> all{
        window(1, {800, 600}),
        window(2, {120, 600}),                   // not wider than 120
        window(3, {121, 80}),                    // not taller than 80
        window(4, {121, 81}),                    // just big enough
        window(5, {800, 600}, 3),                // kept above the others
        window(6, {800, 600}, 0, 99),            // ours
        window(7, {800, 600}, 0, 10, QString()), // no named application
        window(8, {800, 600}, -1),
    };
    QList<quint32> ids;
    for (const auto& w : MirrorChoice::offered(all, 99))
        ids << w.id;
    EXPECT_EQ(ids, (QList<quint32>{1, 4}));
}

TEST(MirrorChoice, OffersTheFirstTwentyFourInOrder)
{
    QList<MirrorChoice::Window> all;
    for (quint32 i = 1; i <= 30; ++i)
        all << window(i, {400, 300});
    // One ineligible window early on does not count against the limit.
    all.insert(2, window(100, {50, 50}));
    const auto offered = MirrorChoice::offered(all, 99);
    ASSERT_EQ(offered.size(), MirrorChoice::limit);
    EXPECT_EQ(offered.first().id, 1u);
    EXPECT_EQ(offered.last().id, 24u);
}

TEST(MirrorChoice, TitleNamesTheApplicationThenTheWindow)
{
    EXPECT_EQ(MirrorChoice::title("Terminal", "~/src", true), QStringLiteral("Terminal — ~/src"));
    EXPECT_EQ(MirrorChoice::title("Terminal", "", true), QStringLiteral("Terminal — "));
    EXPECT_EQ(MirrorChoice::title("Terminal", "", false), QStringLiteral("Terminal"));
    EXPECT_EQ(MirrorChoice::title("", "Clock", true), QStringLiteral("Window — Clock"));
}

} // namespace
