/*
 * Pins how colours are read, written and computed, and how a menu icon style picks a tile colour
 * and is stored as JSON. RGB8 is covered first, because the style tests compare colours by the hex
 * text it writes. The tile colours follow for each of the three modes, then the lookup tables, and
 * last the JSON form in both directions. Tables of named cases feed the parameterised tests, and
 * small helpers build styles that differ from the default in one or two fields. No test changes
 * state that another one reads.
 */
#include "KettlewingKit/Menu/IconStyle.h"

#include "KettlewingKit/Core/Catalog.h"
#include "tests/KettlewingKit/Core/KitPrinters.h"

#include <QJsonDocument>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {
IconStyle styleOf(IconStyle::Mode mode)
{
    IconStyle s;
    s.mode = mode;
    return s;
}
} // namespace

struct HexReadCase {
    // Becomes part of the test's name, so it must be unique within its table and hold nothing but
    // ASCII letters, digits and underscores, or GoogleTest refuses it.
    const char* name;
    const char* text;
    // One flag is enough because each readable text spells the same colour; false means that
    // fromHex gives no value.
    bool reads;
};

class RGBFromHex : public ::testing::TestWithParam<HexReadCase> {};

TEST_P(RGBFromHex, shouldReadBrassOrNothing)
{
    const auto c = RGB8::fromHex(QString::fromUtf8(GetParam().text));
    if (GetParam().reads)
        EXPECT_EQ(c, RGB8(217, 153, 43));
    else
        EXPECT_EQ(c, std::nullopt);
}

// Spaces and tabs around the text and number signs anywhere are dropped, then exactly six hex
// digits must remain: "#D9#99#2B" becomes "D9992B". A line break is not trimmed. "+D9992" also has
// six characters, and a number parser would accept its sign, so each character has to be a plain
// hex digit.
INSTANTIATE_TEST_SUITE_P(
    RGB, RGBFromHex,
    ::testing::Values(
        HexReadCase{"upperCase", "#D9992B", true}, HexReadCase{"lowerCase", "#d9992b", true},
        HexReadCase{"noNumberSign", "d9992b", true}, HexReadCase{"spacesAround", "  #D9992B  ", true},
        HexReadCase{"tabsAround", "\t#D9992B\t", true}, HexReadCase{"numberSignsAnywhere", "#D9#99#2B", true},
        HexReadCase{"fiveDigits", "#D9992", false}, HexReadCase{"eightDigits", "#D9992BFF", false},
        HexReadCase{"empty", "", false}, HexReadCase{"notHex", "#GG0000", false},
        HexReadCase{"lineBreakAround", "\n#D9992B", false}, HexReadCase{"spaceInside", "#D99 92B", false},
        HexReadCase{"signedNumber", "+D9992", false}, HexReadCase{"fullWidthDigits", "#Ｄ9992B", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RGB, shouldWriteUpperCaseHexRoundingHalvesUp)
{
    EXPECT_EQ(RGB8::fromFractions(217 / 255.0, 153 / 255.0, 43 / 255.0).hex(), "#D9992B");
    // 0.5 times 255 is 127.5, which rounds up to 128, or 80 in hex. Cutting off the fraction would
    // give 7F.
    EXPECT_EQ(RGB8::fromFractions(0.5, 0, 1).hex(), "#8000FF");
    // 10 needs its leading zero; without it the text would have five digits and could not be read
    // back.
    EXPECT_EQ(RGB8(10, 0, 255).hex(), "#0A00FF");
    // Each swatch must be stored in the form hex() writes, with number sign and capitals, since
    // swatches are compared as text elsewhere.
    for (const auto& swatch : IconStyle::swatches())
        EXPECT_EQ(RGB8::fromHex(swatch.hex)->hex(), swatch.hex);
}

TEST(RGB, shouldWriteReadableTextForComponentsOutOfRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Values are held to the range 0 to 1 before they become integers, as converting an
    // out-of-range double to an integer is undefined in C++. Infinity ends at FF, and NaN in the
    // next line at 00.
    EXPECT_EQ(RGB8::fromFractions(-0.5, 2, inf).hex(), "#00FFFF");
    EXPECT_EQ(RGB8::fromFractions(nan, -inf, 1e300).hex(), "#0000FF");
}

TEST(RGB, shouldConvertHueSaturationBrightness)
{
    // (0.86, 0.3268, 0.3268) times 255, rounded.
    const RGB8 red = RGB8::hsb(0, 0.62, 0.86);
    EXPECT_EQ(red, RGB8(219, 83, 83));
    // Hue runs in a circle, so 1 is the same red as 0.
    EXPECT_EQ(RGB8::hsb(1, 0.62, 0.86), red);
    EXPECT_EQ(RGB8::hsb(1.0 / 3, 1, 1).hex(), "#00FF00");
    EXPECT_EQ(RGB8::hsb(2.0 / 3, 1, 1).hex(), "#0000FF");
    // A negative remainder takes the last branch.
    EXPECT_EQ(RGB8::hsb(-0.1, 1, 1).hex(), RGB8::fromFractions(1, 0, 0.6).hex());
    // The colour for such a hue is left open; the text must merely keep its form of a number sign
    // and six digits.
    EXPECT_EQ(RGB8::hsb(1e300, 1, 1).hex().size(), 7);
}

// One call of color(): the style, the optional tool and section passed to it, and the hex text
// expected back.
struct ColorCase {
    const char* name;
    IconStyle style;
    std::optional<ToolID> tool;
    std::optional<QString> group;
    const char* hex;
};

class IconStyleColor : public ::testing::TestWithParam<ColorCase> {};

TEST_P(IconStyleColor, shouldPickTheTileColour)
{
    const auto& c = GetParam();
    EXPECT_EQ(c.style.color(c.tool, c.group).hex(), c.hex);
}

namespace {
IconStyle sectionsWith(std::map<QString, QString> entries)
{
    IconStyle s = styleOf(IconStyle::Mode::sections);
    s.sections = std::move(entries);
    return s;
}
// The mode is left at its default, which is the single colour.
IconStyle singleOf(const char* hex)
{
    IconStyle s;
    s.single = hex;
    return s;
}
} // namespace

// Rainbow colours use saturation 0.62 and brightness 0.86. The twentieth tool has hue 0.5/19,
// which makes green 0.411 times 255, about 105, hence #DB6953. With both a tool and a section
// given, rainbow follows the tool while the sections mode follows the section. A user's entry
// replaces the section's default, but an unreadable one ends at #D9992B and does not fall back to
// that default.
INSTANTIATE_TEST_SUITE_P(
    IconStyle, IconStyleColor,
    ::testing::Values(
        ColorCase{"rainbowFirstTool", styleOf(IconStyle::Mode::rainbow), ToolID::awake, std::nullopt,
                  "#DB5353"},
        ColorCase{"rainbowTwentiethTool", styleOf(IconStyle::Mode::rainbow), ToolID::fileJournal,
                  std::nullopt, "#DB6953"},
        ColorCase{"rainbowTwentyFirstTool", styleOf(IconStyle::Mode::rainbow), ToolID::shortcutCoach,
                  std::nullopt, "#5385DB"},
        ColorCase{"rainbowSection", styleOf(IconStyle::Mode::rainbow), std::nullopt, QString("Screen"),
                  "#DBC853"},
        ColorCase{"rainbowToolWinsOverSection", styleOf(IconStyle::Mode::rainbow), ToolID::awake,
                  QString("Screen"), "#DB5353"},
        ColorCase{"rainbowUnknownSection", styleOf(IconStyle::Mode::rainbow), std::nullopt, QString("Misc"),
                  "#D9992B"},
        ColorCase{"rainbowNothing", styleOf(IconStyle::Mode::rainbow), std::nullopt, std::nullopt, "#D9992B"},
        ColorCase{"sectionsDefault", styleOf(IconStyle::Mode::sections), ToolID::colorPicker, std::nullopt,
                  "#2A78D6"},
        ColorCase{"sectionsUserEntry", sectionsWith({{"Screen", "#E34948"}}), ToolID::colorPicker,
                  std::nullopt, "#E34948"},
        ColorCase{"sectionsLowerCaseEntry", sectionsWith({{"Screen", "e34948"}}), ToolID::colorPicker,
                  std::nullopt, "#E34948"},
        ColorCase{"sectionsGivenSectionWins", styleOf(IconStyle::Mode::sections), ToolID::glenrow,
                  QString("Windows"), "#5856D6"},
        ColorCase{"sectionsLateToolUsesItsGroup", styleOf(IconStyle::Mode::sections), ToolID::fileJournal,
                  std::nullopt, "#1BA39C"},
        ColorCase{"sectionsBadEntry", sectionsWith({{"Screen", "blue"}}), ToolID::colorPicker, std::nullopt,
                  "#D9992B"},
        ColorCase{"sectionsUnknownSection", styleOf(IconStyle::Mode::sections), std::nullopt, QString("Misc"),
                  "#D9992B"},
        ColorCase{"sectionsUserEntryForUnknownSection", sectionsWith({{"Misc", "#2E9E5B"}}), std::nullopt,
                  QString("Misc"), "#2E9E5B"},
        ColorCase{"sectionsNothing", styleOf(IconStyle::Mode::sections), std::nullopt, std::nullopt,
                  "#D9992B"},
        ColorCase{"singleDefault", IconStyle(), ToolID::stage, QString("Screen"), "#D9992B"},
        ColorCase{"singleChosen", singleOf("#2e9e5b"), ToolID::stage, std::nullopt, "#2E9E5B"},
        ColorCase{"singleNotAColour", singleOf("not a colour"), ToolID::stage, std::nullopt, "#D9992B"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IconStyle, shouldPlaceLateToolsBetweenTheFirstNineteenHues)
{
    EXPECT_DOUBLE_EQ(IconStyle::rainbowHue(0), 0.0);
    EXPECT_DOUBLE_EQ(IconStyle::rainbowHue(18), 18 / 19.0);
    // Index 19 and later land on half steps between the first nineteen hues. Dividing the circle
    // by the new number of tools instead would shift the colours of the earlier ones.
    EXPECT_DOUBLE_EQ(IconStyle::rainbowHue(19), 0.5 / 19);
    EXPECT_DOUBLE_EQ(IconStyle::rainbowHue(20), 11.5 / 19);
    EXPECT_DOUBLE_EQ(IconStyle::rainbowHue(21), 4.5 / 19);
    EXPECT_DOUBLE_EQ(IconStyle::rainbowHue(22), 16.5 / 19);
    QSet<QString> hexes;
    for (const auto tool : allToolIDs)
        hexes.insert(styleOf(IconStyle::Mode::rainbow).color(tool, std::nullopt).hex());
    // Hues that differ could still round to the same 8-bit colour, so the finished hex texts are
    // compared: a set as large as the number of tools means no two share one.
    EXPECT_EQ(hexes.size(), static_cast<qsizetype>(toolCount));
}

TEST(IconStyle, shouldFindToolsBySymbolWithOrWithoutFill)
{
    EXPECT_EQ(IconStyle::tool(u"ruler"), ToolID::screenRuler);
    EXPECT_EQ(IconStyle::tool(u"ruler.fill"), ToolID::screenRuler);
    EXPECT_EQ(IconStyle::tool(u"cup.and.saucer.fill"), ToolID::awake);
    // The ending ".filled" is part of the symbol's name; what may be added or left off is ".fill".
    EXPECT_EQ(IconStyle::tool(u"rectangle.inset.filled.and.person.filled"), ToolID::stage);
    EXPECT_EQ(IconStyle::tool(u"sparkles"), std::nullopt);
    // Without its ending this leaves an empty name, which must not match a tool.
    EXPECT_EQ(IconStyle::tool(u".fill"), std::nullopt);
    EXPECT_EQ(IconStyle::tool(u""), std::nullopt);
}

TEST(IconStyle, shouldKeepItsTables)
{
    // ASSERT stops the test here, since front() and back() on an empty table would be undefined.
    ASSERT_EQ(IconStyle::swatches().size(), 11u);
    EXPECT_EQ(IconStyle::swatches().front(), (IconStyle::Swatch{"Brass", "#D9992B"}));
    EXPECT_EQ(IconStyle::swatches().back(), (IconStyle::Swatch{"Graphite", "#6E6E73"}));
    for (const auto& group : Catalog::groups()) {
        // at() throws for a missing key, so a group added to the catalogue without a default
        // colour fails here. The colour must also be one of the swatches.
        const QString hex = IconStyle::sectionDefaults().at(group);
        EXPECT_TRUE(std::any_of(IconStyle::swatches().begin(), IconStyle::swatches().end(),
                                [&](const auto& s) { return s.hex == hex; }))
            << group.toStdString();
    }
    QStringList titles;
    for (const auto m : IconStyle::allModes)
        titles << IconStyle::title(m) + "/" + IconStyle::rawValue(m);
    // Fixes the order of the modes along with both texts. The second part of each is the word
    // written to JSON, so changing it would make stored styles unreadable.
    EXPECT_EQ(titles, (QStringList{"One colour/single", "Rainbow/rainbow", "By section/sections"}));
}

TEST(IconStyle, shouldWriteTheDefaultStyleAsThreeKeys)
{
    // QJsonObject keeps its keys sorted, which is why "sections" comes before "single".
    EXPECT_EQ(QJsonDocument(IconStyle().toJson()).toJson(QJsonDocument::Compact),
              R"({"mode":"single","sections":{},"single":"#D9992B"})");
}

TEST(IconStyle, shouldRoundTripAStyle)
{
    // Mode, single colour and entries all differ from the default, so a field lost on the way
    // would show up.
    IconStyle s = sectionsWith({{"Screen", "#E34948"}, {"Finder", "#2E9E5B"}});
    s.single = "#5856D6";
    EXPECT_EQ(IconStyle::fromJson(s.toJson()), s);
}

struct StoredStyleCase {
    const char* name;
    const char* json;
    // Empty when the JSON must be refused as a whole, with no half-filled style returned.
    std::optional<IconStyle> expected;
};

class IconStyleRead : public ::testing::TestWithParam<StoredStyleCase> {};

TEST_P(IconStyleRead, shouldReadOnlyCompleteStyles)
{
    EXPECT_EQ(IconStyle::fromJson(QJsonDocument::fromJson(GetParam().json).object()), GetParam().expected);
}

namespace {
// Section entries have to survive while another mode is chosen, or switching back would lose them.
IconStyle rainbowKeepingScreen()
{
    IconStyle s = styleOf(IconStyle::Mode::rainbow);
    s.sections = {{"Screen", "#E34948"}};
    return s;
}
} // namespace

// All three keys must be there with the right type, and the mode's word must match in case. One
// section value that is not text refuses the entire style, whereas unknown keys are ignored.
INSTANTIATE_TEST_SUITE_P(
    IconStyle, IconStyleRead,
    ::testing::Values(
        StoredStyleCase{"rainbowKeepsSectionEntries",
                        R"({"mode":"rainbow","single":"#D9992B","sections":{"Screen":"#E34948"}})",
                        rainbowKeepingScreen()},
        StoredStyleCase{"otherKeysIgnored", R"({"mode":"single","single":"#D9992B","sections":{},"x":1})",
                        IconStyle()},
        StoredStyleCase{"onlyMode", R"({"mode":"rainbow"})", std::nullopt},
        StoredStyleCase{"unknownMode", R"({"mode":"stripes","single":"#D9992B","sections":{}})",
                        std::nullopt},
        StoredStyleCase{"modeWrongCase", R"({"mode":"Rainbow","single":"#D9992B","sections":{}})",
                        std::nullopt},
        StoredStyleCase{"singleNotText", R"({"mode":"single","single":5,"sections":{}})", std::nullopt},
        StoredStyleCase{"sectionsNotObject", R"({"mode":"single","single":"#D9992B","sections":[]})",
                        std::nullopt},
        StoredStyleCase{"sectionValueNotText",
                        R"({"mode":"single","single":"#D9992B","sections":{"Screen":1}})", std::nullopt},
        StoredStyleCase{"empty", "{}", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });
