/*
 * Feeds short sums as text to the calculator and checks the number it gives, or that it gives
 * none. A table drives the ordinary cases through one parameterised body, where an empty optional
 * stands for refusal. Separate tests cover what a table of doubles can't show well: the sign of
 * zero, input nested deeply enough to threaten the stack, and the text written for a result.
 */
#include "KettlewingKit/Run/RunCalc.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {
// An empty value means the text must be refused, which differs from a result of 0.
struct Sum {
    const char* text;
    std::optional<double> value;
};

class Sums : public ::testing::TestWithParam<Sum> {};

TEST_P(Sums, shouldEvaluateOrRefuse)
{
    const auto got = RunCalc::evaluate(QString::fromUtf8(GetParam().text));
    // Stops here when one side has a value and the other has none, so both can be dereferenced
    // below once got holds one.
    ASSERT_EQ(got.has_value(), GetParam().value.has_value()) << GetParam().text;
    if (got) {
        EXPECT_DOUBLE_EQ(*got, *GetParam().value) << GetParam().text;
    }
}

const std::optional<double> none;

// A bare number such as "7" is refused, but a signed one or one after "=" is worked out. A sign
// binds tighter than a power, so "-2^2" is (-2)^2 = 4, and powers group from the right: 2^(3^2) =
// 512. A percentage is a plain hundredth, so "200 + 10%" is 200 + 0.1. Commas are dropped wherever
// they stand, which makes "1,5 + 1" equal 16.
INSTANTIATE_TEST_SUITE_P(
    Examples, Sums,
    ::testing::Values(Sum{"2+2", 4}, Sum{"=2+2", 4}, Sum{"7", none}, Sum{"3.5", none}, Sum{"-5", -5},
                      Sum{"+5", 5}, Sum{"2 × 3", 6}, Sum{"6 ÷ 4", 1.5}, Sum{"5 − 7", -2},
                      Sum{"1,000 + 1", 1001}, Sum{"1,5 + 1", 16}, Sum{"2^3^2", 512}, Sum{"-2^2", 4},
                      Sum{"2^-1", 0.5}, Sum{"50%", 0.5}, Sum{"20% of 50", 10}, Sum{"200 + 10%", 200.1},
                      Sum{"SQRT(16)", 4}, Sum{"sqrt 16", none}, Sum{"sqrt(-4)", none}, Sum{"sqrt()", none},
                      Sum{"pi", 3.141592653589793}, Sum{"2pi", none}, Sum{"2(3)", none}, Sum{"pi pi", none},
                      Sum{"pie", none}, Sum{"1/0", none}, Sum{"0/0", none}, Sum{"5/(2-2)", none},
                      Sum{"(1+2", none}, Sum{"1+", none}, Sum{"((2))*3", 6}, Sum{"1+2 apples", none},
                      Sum{"  3 * 4  ", 12}, Sum{"10^400", none}, Sum{"(-8)^(1/3)", none}, Sum{"1e3+1", none},
                      Sum{".5+.5", 1}, Sum{"5.+1", 6}, Sum{"1.2.3+1", none}, Sum{".+1", none},
                      Sum{"12*4+3", 51}, Sum{"1\t+1", none}, Sum{"", none}, Sum{"   ", none},
                      Sum{"١+1", none}));

TEST(RunCalc, shouldGiveNegativeZeroForZeroTimesMinusOne)
{
    const auto v = RunCalc::evaluate(QStringLiteral("0 * -1"));
    ASSERT_TRUE(v);
    // -0.0 compares equal to 0.0, so only the sign bit can tell them apart.
    EXPECT_TRUE(std::signbit(*v));
    EXPECT_EQ(RunCalc::format(*v), "-0");
}

TEST(RunCalc, shouldRefuseDeepNestingAndLongTextWithoutRunningOutOfStack)
{
    // Brackets, signs and powers are three separate ways to nest, so each gets its own long input.
    EXPECT_FALSE(RunCalc::evaluate(QString(100000, u'(') + u'1' + QString(100000, u')')));
    EXPECT_FALSE(RunCalc::evaluate(QString(5000, u'-') + u'1'));
    EXPECT_FALSE(RunCalc::evaluate(QStringLiteral("2") + QStringLiteral("^2").repeated(5000)));
    // Within the limits nesting still works.
    EXPECT_EQ(RunCalc::evaluate(QString(40, u'(') + u'1' + QString(40, u')') + QStringLiteral("+1")), 2);
}

// Every digit of the value the double holds.
constexpr const char* twoToThe1000 =
    "107150860718626732094842504906000181056140481170553360744375038837035105112493612249319837881569"
    "585812759467291755314682518714528569231404359845775746985748039345677748242309854210746050623711"
    "418779541821530464749835819412673987675591655439460770629145711964776865421676604298316526243868"
    "37205668069376";
// The 309 digits of the greatest finite double, 1.7976931348623157e308.
constexpr const char* largestDouble =
    "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766"
    "878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328"
    "944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881"
    "250404026184124858368";

TEST(RunCalc, shouldFormatAsTheLauncherShowsNumbers)
{
    // Fractions are rounded to ten decimals and lose their trailing zeros, so 0.1 + 0.2 gives
    // "0.3". A value of 1e-11 rounds away to "0", yet its negative keeps the sign.
    const std::pair<double, const char*> cases[] = {
        {4, "4"},
        {999999999999999, "999999999999999"},
        {1e15, "1000000000000000"},
        {1e20, "100000000000000000000"},
        // From 10^15 on, every digit of the value the double holds, not the shortest that reads back.
        {1e23, "99999999999999991611392"},
        {-1e23, "-99999999999999991611392"},
        {std::ldexp(1.0, 1000), twoToThe1000},
        {1.7976931348623157e308, largestDouble},
        {0.125, "0.125"},
        {1.0 / 7, "0.1428571429"},
        {1.0 / 3, "0.3333333333"},
        {0.1 + 0.2, "0.3"},
        {2.5, "2.5"},
        {3.141592653589793, "3.1415926536"},
        {0.00000000001, "0"},
        {-0.00000000001, "-0"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(RunCalc::format(value), text) << text;
}
} // namespace
