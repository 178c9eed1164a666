/*
 * Writes colours in the five supported notations and compares the text exactly. A table covers
 * ordinary and boundary colours, and a separate test repeats the fractional notations under a
 * locale with a decimal comma. The last tests cover looking a format up by its id and the ranges
 * of hue, saturation and lightness. The locale test changes state shared by the whole process, so
 * it has to put that back before it can end early.
 */
#include "KettlewingKit/Screen/ColorFormat.h"

#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

#include <clocale>
#include <cstdlib>
#include <locale>

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct FormatCase {
    const char* name;
    RGB8 color;
    ColorFormat format;
    const char* text;
};

class ColorFormatTextTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ColorFormatTextTest, writesTheColour)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(c.format.text(c.color).toStdString(), c.text);
}

// For (217, 153, 43) the lightness is (217 + 43) / 510 = 51% and the hue is 60 × (153 - 43) / 174
// = 37.9, rounded to 38. For (255, 0, 1) the hue is about 359.8, which rounds to 360 and must be
// written as 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, ColorFormatTextTest,
    ::testing::Values(
        FormatCase{"brassHex", RGB8(217, 153, 43), ColorFormat::hex, "#D9992B"},
        FormatCase{"brassRgb", RGB8(217, 153, 43), ColorFormat::cssRGB, "rgb(217, 153, 43)"},
        FormatCase{"brassHsl", RGB8(217, 153, 43), ColorFormat::cssHSL, "hsl(38, 70%, 51%)"},
        FormatCase{"brassSwiftUI", RGB8(217, 153, 43), ColorFormat::swiftUI,
                   "Color(red: 0.851, green: 0.600, blue: 0.169)"},
        FormatCase{"brassAppKit", RGB8(217, 153, 43), ColorFormat::appKit,
                   "NSColor(srgbRed: 0.851, green: 0.600, blue: 0.169, alpha: 1)"},
        FormatCase{"hexPadsWithZeros", RGB8(0, 10, 255), ColorFormat::hex, "#000AFF"},
        FormatCase{"greyHasNoHue", RGB8(128, 128, 128), ColorFormat::cssHSL, "hsl(0, 0%, 50%)"},
        FormatCase{"blackHsl", RGB8(0, 0, 0), ColorFormat::cssHSL, "hsl(0, 0%, 0%)"},
        FormatCase{"whiteHsl", RGB8(255, 255, 255), ColorFormat::cssHSL, "hsl(0, 0%, 100%)"},
        FormatCase{"hueRoundingTo360IsZero", RGB8(255, 0, 1), ColorFormat::cssHSL, "hsl(0, 100%, 50%)"},
        FormatCase{"yellowHsl", RGB8(255, 255, 0), ColorFormat::cssHSL, "hsl(60, 100%, 50%)"},
        FormatCase{"azureHsl", RGB8(0, 128, 255), ColorFormat::cssHSL, "hsl(210, 100%, 50%)"},
        FormatCase{"blackRgb", RGB8(0, 0, 0), ColorFormat::cssRGB, "rgb(0, 0, 0)"},
        FormatCase{"fractionOf128", RGB8(128, 0, 255), ColorFormat::swiftUI,
                   "Color(red: 0.502, green: 0.000, blue: 1.000)"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {
// Makes the German locale available, compiling it into a private folder when the
// system has not generated it.
bool haveGermanLocale()
{
    // On success this also switches the C locale, so the caller has to set it back.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8"))
        return true;
    const std::string folder = TestEnvironment::freshFolder("locales");
    const std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    // A nonzero status also covers localedef not being installed; the test is then skipped rather
    // than failed.
    if (std::system(command.c_str()) != 0)
        return false;
    ::setenv("LOCPATH", folder.c_str(), 1);
    // The C library looks in LOCPATH when a locale is loaded, so the second attempt can find the
    // folder just filled. The variable stays set for the rest of the process.
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}
} // namespace

TEST(ColorFormatTest, fractionsUseAPointUnderACommaLocale)
{
    if (!haveGermanLocale())
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not available and could not be generated";
    // Both the C locale and the C++ global locale, as either could leak into formatting.
    const std::locale previous = std::locale::global(std::locale("de_DE.UTF-8"));
    // Copied while the German locale is active, because localeconv's storage may change with later
    // locale calls. It shows that the comma was really in force when the texts were made.
    const std::string separator = std::localeconv()->decimal_point;
    const QString swift = ColorFormat(ColorFormat::swiftUI).text(RGB8(128, 128, 128));
    const QString appKit = ColorFormat(ColorFormat::appKit).text(RGB8(217, 153, 43));
    // Both locales are restored before the first assertion, since a failing ASSERT returns at once
    // and would leave the comma to later tests.
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(separator, ",") << "the German locale writes a decimal comma";
    EXPECT_EQ(swift, QStringLiteral("Color(red: 0.502, green: 0.502, blue: 0.502)"));
    EXPECT_EQ(appKit, QStringLiteral("NSColor(srgbRed: 0.851, green: 0.600, blue: 0.169, alpha: 1)"));
}

TEST(ColorFormatTest, idsTitlesAndOrder)
{
    const auto all = ColorFormat::allCases();
    QStringList ids, titles;
    for (ColorFormat f : all) {
        ids << f.id();
        titles << f.title();
        // The id must lead back to the same format for each case.
        EXPECT_EQ(ColorFormat::fromId(f.id()), f);
    }
    EXPECT_EQ(ids, QStringList({"hex", "cssRGB", "cssHSL", "swiftUI", "appKit"}));
    EXPECT_EQ(titles, QStringList({"HEX", "CSS rgb()", "CSS hsl()", "SwiftUI", "AppKit"}));
    // Lookup is case sensitive: "HEX" is the title, "hex" the id.
    EXPECT_EQ(ColorFormat::fromId(u"HEX"), std::nullopt);
    EXPECT_EQ(ColorFormat::fromId(u""), std::nullopt);
}

TEST(ColorFormatTest, hslStaysInRangeForEveryHue)
{
    // Steps of 15 reach both 0 and 255, giving 18 values a channel and 5832 colours, with greys
    // and pure colours among them.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) {
                const auto hsl = ColorFormat::hsl(RGB8(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)));
                ASSERT_GE(hsl.hue, 0);
                // 359 is the top because a hue rounded to 360 wraps to 0.
                ASSERT_LE(hsl.hue, 359);
                ASSERT_GE(hsl.saturation, 0);
                ASSERT_LE(hsl.saturation, 100);
                ASSERT_GE(hsl.lightness, 0);
                ASSERT_LE(hsl.lightness, 100);
            }
}
