/*
 * Checks search over the text of open windows: recognising the "w:" prefix, scoring a query
 * against titles and lines, and ordering and limiting the hits. A hit carries its window, the line
 * to show and a score, and the tests build their windows through one small helper.
 */
#include "KettlewingKit/Run/WindowSearch.h"

#include <gtest/gtest.h>

namespace {
// The second and third fields stay fixed, so tests differ only in id, title and lines.
WindowText window(quint32 id, const QString& title, const QStringList& lines)
{
    return WindowText{id, 100, QStringLiteral("Mail"), title, lines};
}

TEST(WindowSearch, shouldRecogniseTheWindowPrefix)
{
    EXPECT_EQ(WindowSearch::prefixed(QStringLiteral("w: Invoice 42")), "Invoice 42");
    EXPECT_EQ(WindowSearch::prefixed(QStringLiteral(" W:report ")), "report");
    // A bare prefix gives an empty query, which is not the same as having no prefix.
    EXPECT_EQ(WindowSearch::prefixed(QStringLiteral("w:")), "");
    EXPECT_FALSE(WindowSearch::prefixed(QStringLiteral("window")));
    EXPECT_FALSE(WindowSearch::prefixed(QStringLiteral("ww:")));
}

TEST(WindowSearch, shouldScoreLineAndWindowHits)
{
    // Reduces a search of one window to its first hit, or to an empty pair when there is none.
    const auto one = [](const WindowText& w, const char* q) {
        const auto hits = WindowSearch::search({w}, QString::fromUtf8(q), 5);
        return hits.empty() ? std::pair<QString, int>{} : std::pair{hits[0].line, hits[0].score};
    };
    // A line holding the whole phrase scores 300 less its length, here 300 - 16. Words in another
    // order within one line start from 200, so "due in total" gives 188. Words spread over several
    // lines give 100.
    EXPECT_EQ(one(window(1, "Quarterly report", {}), "report"),
              std::pair(QStringLiteral("Quarterly report"), 284));
    EXPECT_EQ(one(window(1, "", {"Total due: 120"}), "total due"),
              std::pair(QStringLiteral("Total due: 120"), 286));
    EXPECT_EQ(one(window(1, "", {"due in total"}), "total due"),
              std::pair(QStringLiteral("due in total"), 188));
    EXPECT_EQ(one(window(1, "Notes", {"alpha", "omega"}), "alpha omega"),
              std::pair(QStringLiteral("alpha"), 100));
    // The title comes first even when a later line would score higher.
    EXPECT_EQ(one(window(1, "invoice of a long long title", {"invoice"}), "invoice"),
              std::pair(QStringLiteral("invoice of a long long title"), 272));
    // The line has 160 characters, but the deduction stops at 99: 300 - 99 = 201.
    EXPECT_EQ(one(window(1, "x", {QString(150, u'a') + QStringLiteral(" total due")}), "total due").second,
              201);
    EXPECT_TRUE(WindowSearch::search({window(1, "Notes", {"a"})}, QStringLiteral("   "), 5).empty());
    EXPECT_TRUE(WindowSearch::search({window(1, "Notes", {"a"})}, QStringLiteral("zzz"), 5).empty());
}

TEST(WindowSearch, shouldKeepWindowOrderOnTiesAndCutAtTheLimit)
{
    const std::vector<WindowText> windows{window(1, "", {"report"}), window(2, "", {"report"}),
                                          window(3, "", {"the report"})};
    // The first two windows tie at 300 - 6 = 294 and the third gets 290, so the limit of 2 cuts
    // the third.
    const auto hits = WindowSearch::search(windows, QStringLiteral("report"), 2);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].window.id, 1u);
    EXPECT_EQ(hits[1].window.id, 2u);
    EXPECT_EQ(WindowSearch::search(windows, QStringLiteral("report"), 1).size(), 1u);
}
} // namespace
