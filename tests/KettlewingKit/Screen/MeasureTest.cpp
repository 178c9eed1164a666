/*
 * Checks the labels a ruler shows for a box or a single length, given in pixels with a display
 * scale. Points are pixels divided by the scale and rounded, and the pixel figures follow unless
 * the scale is exactly 1. The tables concentrate on rounding, unusable scales and saturation, and
 * a last test fixes the signs and spacing that splitting the label depends on.
 */
#include "KettlewingKit/Screen/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

struct BoxLabelCase {
    const char* name;
    int widthPx, heightPx;
    double scale;
    const char* label;
};

class MeasureBoxTest : public ::testing::TestWithParam<BoxLabelCase> {};

TEST_P(MeasureBoxTest, labels)
{
    const BoxLabelCase& c = GetParam();
    EXPECT_EQ(Measure::label(c.widthPx, c.heightPx, c.scale), QString::fromUtf8(c.label));
}

// 201 / 2 = 100.5 rounds up to 101, and 10 / 1.5 = 6.67 gives 7. A scale that is not a number
// divides as 1, but the pixel part still appears because the given scale was not 1. With 1e-300
// the quotient 5e300 is far beyond int and is held at its maximum, 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Rows, MeasureBoxTest,
    ::testing::Values(BoxLabelCase{"retinaHalfRoundsUp", 201, 100, 2, "101 × 50 pt  (201 × 100 px)"},
                      BoxLabelCase{"scaleOneHasNoPixels", 201, 100, 1, "201 × 100 pt"},
                      BoxLabelCase{"wholeRetinaDisplay", 3024, 1964, 2, "1512 × 982 pt  (3024 × 1964 px)"},
                      BoxLabelCase{"fractionalScale", 3, 10, 1.5, "2 × 7 pt  (3 × 10 px)"},
                      BoxLabelCase{"zeroBox", 0, 0, 2, "0 × 0 pt  (0 × 0 px)"},
                      BoxLabelCase{"scaleNotANumberCountsAsOne", 10, 20, std::nan(""),
                                   "10 × 20 pt  (10 × 20 px)"},
                      BoxLabelCase{"tinyScaleSaturates", 5, 0, 1e-300,
                                   "2147483647 × 0 pt  (5 × 0 px)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LengthLabelCase {
    const char* name;
    int lengthPx;
    double scale;
    const char* label;
};

class MeasureLengthTest : public ::testing::TestWithParam<LengthLabelCase> {};

TEST_P(MeasureLengthTest, labels)
{
    const LengthLabelCase& c = GetParam();
    // Two arguments select the label for a length; the box label takes three.
    EXPECT_EQ(Measure::label(c.lengthPx, c.scale), QString::fromUtf8(c.label));
}

// 5 / 2 = 2.5 rounds up to 3. Infinity and zero divide as 1, yet keep the pixel part.
INSTANTIATE_TEST_SUITE_P(
    Rows, MeasureLengthTest,
    ::testing::Values(LengthLabelCase{"retinaHalfRoundsUp", 5, 2, "3 pt · 5 px"},
                      LengthLabelCase{"scaleOne", 7, 1, "7 pt"},
                      LengthLabelCase{"infiniteScaleCountsAsOne", 7, std::numeric_limits<double>::infinity(),
                                      "7 pt · 7 px"},
                      LengthLabelCase{"zeroScaleCountsAsOne", 7, 0, "7 pt · 7 px"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeasureTest, theSignsAreTheTypographicOnes)
{
    const QString box = Measure::label(201, 100, 2);
    // One multiplication sign in the points part and one in the pixel part.
    EXPECT_EQ(box.count(QChar(0x00D7)), 2);
    EXPECT_TRUE(box.contains(QStringLiteral("pt  (")));
    EXPECT_TRUE(Measure::label(5, 2).contains(QChar(0x00B7)));
    // The points part is what the ruler copies.
    EXPECT_EQ(box.section(QStringLiteral("  ("), 0, 0), QString::fromUtf8("101 × 50 pt"));
}
