/*
 * Fixes the text format of a search over a local socket, without opening one. The request is a
 * single line of JSON, and read sorts a complete reply by its first filled line into Found, Error
 * or NoAnswer. Reply lines are split at tabs, and a hit that can't be used is dropped without
 * spoiling the others.
 */
#include "KettlewingKit/Run/RavelookLink.h"

#include <gtest/gtest.h>

namespace {
using namespace RavelookLink;

TEST(RavelookLink, shouldWriteOneCompactRequestLineWithSortedKeys)
{
    // The raw newline at the end closes the request, so control characters inside the query have
    // to be escaped. The accented letter stays as its two UTF-8 bytes.
    EXPECT_EQ(
        request(QStringLiteral("a/b \"c\"\té"), 12, false),
        QByteArray("{\"countOnly\":false,\"descending\":false,\"fields\":[\"path\",\"type\"],\"limit\":12,"
                   "\"offset\":0,\"options\":{\"hideHidden\":true,\"matchCase\":false,\"matchPath\":false,"
                   "\"regex\":false,\"wholeWord\":false},\"query\":\"a\\/b \\\"c\\\"\\t\xC3\xA9\","
                   "\"sort\":\"Relevance\"}\n"));
    EXPECT_TRUE(request(QString(), 0, true).startsWith("{\"countOnly\":true,"));
    EXPECT_TRUE(request(QString(QChar(1)), 0, true).contains("\"query\":\"\\u0001\""));
}

TEST(RavelookLink, shouldReadTheReplyCases)
{
    // The count is taken as sent, here 120 with only two hits listed. Blank lines and lines with
    // an empty path are skipped, and a hit is a folder only if its second column says so.
    const Outcome found = read("#count\t120\t3.5\n/home/u/a.txt\n\n/home/u/Docs\tfolder\n\t/skipped\n");
    EXPECT_EQ(found, Outcome(Found{{{"/home/u/a.txt", false}, {"/home/u/Docs", true}}, 120, 3.5}));
    EXPECT_EQ(read("#count\t5\n"), Outcome(Found{{}, 5, 0}));
    // The third column is optional and reads as 0 when missing or not a number, whereas a bad
    // count makes the reply unreadable.
    EXPECT_EQ(read("#count\t5\tfast\n"), Outcome(Found{{}, 5, 0}));
    EXPECT_EQ(read("#count\tmany\n"), Outcome(Error{unreadable()}));
    EXPECT_EQ(read("#count\n"), Outcome(Error{unreadable()}));
    EXPECT_EQ(read("#counting\t5\n"), Outcome(Error{unreadable()}));
    // Tabs in an error text become spaces, as the fields after the tag are joined again.
    EXPECT_EQ(read("#error\tindex\tnot\tready\n"), Outcome(Error{"index not ready"}));
    EXPECT_EQ(read("#error\n"), Outcome(Error{""}));
    EXPECT_EQ(read(""), Outcome(NoAnswer{}));
    EXPECT_EQ(read("\n\n"), Outcome(NoAnswer{}));
    EXPECT_EQ(read("#count\t1\n/a\tfile\tmore\n"), Outcome(Found{{{"/a", false}}, 1, 0}));
}

TEST(RavelookLink, shouldDropALastLineCutShortAndPathsItMustNotOpen)
{
    // A reply cut by the time limit or the size cap: "/home/u/report" could name another file.
    EXPECT_EQ(read("#count\t2\n/home/u/a\n/home/u/report"), Outcome(Found{{{"/home/u/a", false}}, 2, 0}));
    // Relative paths and paths with control characters are dropped, yet the count stays at 3.
    EXPECT_EQ(read("#count\t3\nrelative/path\n/home/u/bad\x1b[2Jname\n/ok\n"),
              Outcome(Found{{{"/ok", false}}, 3, 0}));
    // Bytes that are no UTF-8 become replacement characters.
    const auto f = std::get<Found>(read("#count\t1\n/home/u/caf\xff\n"));
    ASSERT_EQ(f.hits.size(), 1u);
    EXPECT_EQ(f.hits[0].path, QString::fromUtf8("/home/u/caf\uFFFD"));
}

TEST(RavelookLink, shouldNameHitsByTheirLastComponent)
{
    // A trailing slash is ignored, as the last component would otherwise be empty.
    EXPECT_EQ((Hit{"/home/u/Docs/", true}).name(), "Docs");
    EXPECT_EQ((Hit{"/home/u/a.txt", false}).name(), "a.txt");
    EXPECT_EQ(socketPath(QStringLiteral("/home/u/.local/share/")), "/home/u/.local/share/Ravelook/rl.sock");
}
} // namespace
