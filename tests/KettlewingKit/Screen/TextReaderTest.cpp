/*
 * Exercises the steps that turn boxed pieces of text into one string, and a list of codes into a
 * sorted list without repeats. Pieces are grouped into rows by vertical centre and ordered within
 * a row by left edge; the rows are then joined by line breaks or spaces, counted, or handed back
 * as a list. A larger y means higher up, so a piece at 0.9 is read before one at 0.1. Codes travel
 * beside the text and do not affect it.
 */
#include "KettlewingKit/Screen/TextReader.h"

#include <gtest/gtest.h>

namespace {
// A piece with its box given by its left edge, vertical centre and height.
ReadPiece piece(const char* text, double x, double centreY, double height = 0.10)
{
    // QRectF takes the corner with the smallest y, so the centre is lowered by half the height to
    // keep centreY in the middle of the box.
    return ReadPiece{QRectF(x, centreY - height / 2, 0.2, height), QString::fromUtf8(text)};
}
} // namespace

struct ArrangeCase {
    const char* name;
    std::vector<ReadPiece> pieces;
    const char* withBreaks;
    const char* withoutBreaks;
};

class ArrangeTest : public ::testing::TestWithParam<ArrangeCase> {};

TEST_P(ArrangeTest, putsPiecesInReadingOrder)
{
    const ArrangeCase& c = GetParam();
    EXPECT_EQ(TextReader::arrange(c.pieces, true).toStdString(), c.withBreaks);
    EXPECT_EQ(TextReader::arrange(c.pieces, false).toStdString(), c.withoutBreaks);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ArrangeTest,
    ::testing::Values(
        ArrangeCase{"noPiecesGiveNoText", {}, "", ""},
        ArrangeCase{"nearbyCentresShareARowOrderedLeftToRight",
                    {piece("A", 0.5, 0.80), piece("B", 0.1, 0.78), piece("C", 0.1, 0.50)},
                    "B A\nC",
                    "B A C"},
        // Centres exactly half a height apart (binary-exact values) are not close enough.
        ArrangeCase{"exactlyHalfTheHeightSplits",
                    {piece("up", 0.1, 0.75, 0.25), piece("down", 0.5, 0.625, 0.25)},
                    "up\ndown",
                    "up down"},
        ArrangeCase{"justUnderHalfJoins", {piece("right", 0.5, 0.7), piece("left", 0.1, 0.7499)}, "left right",
                    "left right"},
        ArrangeCase{"theTallerPieceSetsTheLimit",
                    {piece("big", 0.1, 0.70, 0.30), piece("small", 0.5, 0.58, 0.02)},
                    "big small",
                    "big small"},
        // Each within half a height of the one before, but the third is not close
        // to the first, which opened the row.
        ArrangeCase{"driftIsMeasuredFromTheRowsFirstPiece",
                    {piece("one", 0.1, 0.80), piece("two", 0.3, 0.76), piece("three", 0.5, 0.72),
                     piece("four", 0.7, 0.68)},
                    "one two\nthree four",
                    "one two three four"},
        ArrangeCase{"equalCentresKeepTheirOrderWhenLeftEdgesTie",
                    {piece("first", 0.1, 0.5), piece("second", 0.1, 0.5)},
                    "first second",
                    "first second"},
        ArrangeCase{"bottomToTopInputComesOutTopFirst",
                    {piece("3", 0.1, 0.1), piece("2", 0.1, 0.5), piece("1", 0.1, 0.9)},
                    "1\n2\n3",
                    "1 2 3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextReaderTest, resultCountsLinesOnlyWithBreaksKept)
{
    const std::vector<ReadPiece> pieces = {piece("a", 0.1, 0.9), piece("b", 0.1, 0.5), piece("c", 0.1, 0.1)};
    const auto kept = TextReader::result(pieces, {}, true, false);
    EXPECT_EQ(kept.text, QStringLiteral("a\nb\nc"));
    EXPECT_EQ(kept.lines, 3);
    const auto joined = TextReader::result(pieces, {}, false, false);
    EXPECT_EQ(joined.text, QStringLiteral("a b c"));
    EXPECT_EQ(joined.lines, 1);
    // Empty text counts as no line, not as one empty line.
    EXPECT_EQ(TextReader::result({}, {}, true, false).lines, 0);
}

TEST(TextReaderTest, codesAreUniqueSortedAndOnlyWhenAskedFor)
{
    EXPECT_EQ(TextReader::result({}, {"b", "a", "b"}, true, true).codes, QStringList({"a", "b"}));
    EXPECT_EQ(TextReader::result({}, {"same", "same"}, true, true).codes, QStringList({"same"}));
    EXPECT_TRUE(TextReader::result({}, {"b", "a"}, true, false).codes.isEmpty());
    // Codes never add to the text.
    const auto onlyCode = TextReader::result({}, {"https://example.org"}, true, true);
    EXPECT_EQ(onlyCode.text, QString());
    EXPECT_EQ(onlyCode.lines, 0);
}

TEST(TextReaderTest, codesCompareByScalarValuesOfTheirCanonicalForm)
{
    // Four inputs give three entries because the two spellings of é are canonically equivalent.
    // The order of the other two tells scalar values from UTF-16 units: the pair for U+1F600
    // begins with 0xD83D, which is below 0xE000, so comparing units would put astral before
    // private_.
    const QString composed = QString::fromUtf8("\u00E9");   // é
    const QString decomposed = QString::fromUtf8("e\u0301"); // e + combining acute
    const QString astral = QString::fromUtf8("\U0001F600");  // a surrogate pair in UTF-16
    const QString private_ = QString::fromUtf8("\uE000");    // above the surrogates in UTF-16
    const QStringList sorted = TextReader::uniqueSorted({astral, composed, private_, decomposed});
    ASSERT_EQ(sorted.size(), 3);
    EXPECT_EQ(sorted[0], composed);
    EXPECT_EQ(sorted[1], private_);
    EXPECT_EQ(sorted[2], astral);
}

TEST(TextReaderTest, linesSplitTheArrangedText)
{
    EXPECT_EQ(TextReader::lines({piece("A", 0.5, 0.80), piece("B", 0.1, 0.78), piece("C", 0.1, 0.50)}),
              QStringList({"B A", "C"}));
    EXPECT_TRUE(TextReader::lines({}).isEmpty());
}
