/*
 * Runs typed conversions such as "5 km to mi" through the converter and checks the answer text, or
 * that there is no answer. The table covers number forms, unit spellings, separators and mixed
 * kinds of unit. Two further tests look at the value and unit held beside the text, and at a
 * number beyond the range of a double.
 */
#include "KettlewingKit/Run/RunUnits.h"

#include <gtest/gtest.h>

namespace {
struct Conversion {
    const char* text;
    const char* answer; // nullptr: no conversion
};

class Conversions : public ::testing::TestWithParam<Conversion> {};

TEST_P(Conversions, shouldConvertOrRefuse)
{
    const auto got = RunUnits::convert(QString::fromUtf8(GetParam().text));
    // Refusals end here, because the checks below need an answer. The message reads got only when
    // the expectation fails, which is when got holds a value.
    if (!GetParam().answer) {
        EXPECT_FALSE(got) << GetParam().text << " gave " << got->text.toStdString();
        return;
    }
    ASSERT_TRUE(got) << GetParam().text;
    EXPECT_EQ(got->text, QString::fromUtf8(GetParam().answer)) << GetParam().text;
}

// Answers are rounded to four decimals, so 1 mm becomes "0 km" and (100 - 32) × 5/9 becomes
// "37.7778". In "5 ft in in" the first "in" is the separator and the second is inches. Number
// forms are stricter than the calculator's: "+5" and "5." are refused here.
INSTANTIATE_TEST_SUITE_P(
    Examples, Conversions,
    ::testing::Values(Conversion{"5 km to mi", "3.1069 mi"}, Conversion{"1 in to cm", "2.54 cm"},
                      Conversion{"100 f to c", "37.7778 °C"}, Conversion{"0 c to k", "273.15 K"},
                      Conversion{"-40 C IN F", "-40 °F"}, Conversion{"5km to m", "5000 m"},
                      Conversion{"5 km to", nullptr}, Conversion{"5 km", nullptr},
                      Conversion{"1,000 m to km", "1 km"}, Conversion{"1 gb to mb", "1000 MB"},
                      Conversion{"1 gib to mib", "1024 MiB"}, Conversion{"1 kb to kib", "0.9766 KiB"},
                      Conversion{"1 mm to km", "0 km"}, Conversion{"5 kg to m", nullptr},
                      Conversion{"3 cups to kg", nullptr}, Conversion{"5 m to m", "5 m"},
                      Conversion{"5 in in in", "5 in"}, Conversion{"5 ft in in", "60 in"},
                      Conversion{"5 in in cm", "12.7 cm"}, Conversion{"10 fl oz to ml", "295.7353 ml"},
                      Conversion{".5 mi to ft", "2640 ft"}, Conversion{"-.5 c to f", "31.1 °F"},
                      Conversion{"+5 km to m", nullptr}, Conversion{"5. km to m", nullptr},
                      Conversion{"1e3 m to km", nullptr}, Conversion{"5 parsecs to km", nullptr},
                      Conversion{"1 cup to fl oz", "8 fl oz"}, Conversion{"3600 kmh to m/s", "1000 m/s"},
                      Conversion{"1 gal = l", "3.7854 l"}, Conversion{"2 stones as kg", "12.7006 kg"},
                      Conversion{"72 f in c", "22.2222 °C"}, Conversion{"1 acre to sq ft", nullptr},
                      Conversion{"1 acre to sqft", "43560 sq ft"},
                      Conversion{"5 nautical miles to km", "9.26 km"}, Conversion{"1 lb to oz", "16 oz"},
                      Conversion{"90 min to h", "1.5 h"}, Conversion{"10 kn to km/h", "18.52 km/h"}));

TEST(RunUnits, shouldKeepTheValueAndUnitApart)
{
    const auto a = RunUnits::convert(QStringLiteral("5 km to mi"));
    ASSERT_TRUE(a);
    // The value is the rounded one that the text shows, not the full quotient 3.10685...
    EXPECT_DOUBLE_EQ(a->value, 3.1069);
    EXPECT_EQ(a->unit, "mi");
}

TEST(RunUnits, shouldRefuseANumberTooLargeToHold)
{
    // 400 nines exceed the largest double, about 1.8e308, so there is no finite number to convert.
    EXPECT_FALSE(RunUnits::convert(QString(400, u'9') + QStringLiteral(" km to m")));
}
} // namespace
