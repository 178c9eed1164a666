/*
 * Checks how resize options and presets are stored as JSON and what becomes of stored text that
 * was damaged or edited by hand. The helpers build values from raw JSON, often the defaults with
 * one key swapped, and the tests pass them to the readers. Two outcomes are kept apart: a wrong
 * shape or type refuses the whole value, while a number that is merely out of range is clamped.
 * The later tests cover equality of sizes, the built-in presets and the names of the choices.
 */
#include "KettlewingKit/Resize/ResizeOptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {
// Text that isn't a valid JSON object comes out as an empty object, so the raw strings passed in
// have to be well formed for a case to test what it says.
QJsonValue parse(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// Has to match a default-constructed ResizeOptions key for key, since the first test compares the
// two in both directions. The size is an object whose single key, box or percent, tells which kind
// it holds.
const char* defaults = R"({"size":{"box":{"width":1366,"height":768,"label":"Medium"}},"fit":"fit",
    "onlyShrink":true,"ignoreOrientation":true,"format":"same","quality":0.85,"replaceOriginals":false})";

// The defaults with one key's value replaced by `value` (raw JSON), or removed when null.
QJsonValue withKey(const char* key, const char* value)
{
    QJsonObject o = parse(defaults).toObject();
    // A null pointer removes the key, while the text "null" stores a JSON null. The value is
    // wrapped in an array because a JSON document here holds an array or object at its top: "5.0"
    // is parsed as [5.0] and element 0 is taken out.
    if (!value)
        o.remove(QLatin1String(key));
    else
        o.insert(QLatin1String(key), QJsonDocument::fromJson(QByteArray("[") + value + "]").array().at(0));
    return o;
}
} // namespace

TEST(ResizeOptionsTest, shouldWriteTheDefaultsAsStoredAndReadThemBack)
{
    EXPECT_EQ(ResizeOptions().toJson(), parse(defaults).toObject());
    EXPECT_EQ(ResizeOptions::fromJson(parse(defaults)), ResizeOptions());

    // All seven fields leave their defaults, so a key forgotten in toJson or fromJson can't go
    // unnoticed. Going through text also checks that 12.5 and 0.4 survive being printed and
    // parsed.
    ResizeOptions o;
    o.size = ResizeOptions::Percent{12.5};
    o.fit = ResizeOptions::Fit::stretch;
    o.onlyShrink = o.ignoreOrientation = false;
    o.format = ResizeOptions::Format::heic;
    o.quality = 0.4;
    o.replaceOriginals = true;
    const QJsonValue text = QJsonDocument::fromJson(QJsonDocument(o.toJson()).toJson()).object();
    EXPECT_EQ(ResizeOptions::fromJson(text), o);
}

TEST(ResizeOptionsTest, shouldReadSizesOnlyInTheirStoredShape)
{
    struct Case {
        const char* json;
        std::optional<ResizeOptions::Size> size;
    };
    using Box = ResizeOptions::Box;
    using Percent = ResizeOptions::Percent;
    // Exactly one of box and percent must be present, though unrelated keys beside it are ignored.
    // A box needs its label even when that is empty. Sides are clamped to 1 through 65535 and
    // percentages to 1 through 1000, so 1e300 becomes 65535, but 800.5 is refused because a side
    // must be a whole number.
    const Case cases[] = {
        {R"({"percent":{"_0":50}})", Percent{50}},
        {R"({"percent":50})", std::nullopt},
        {R"({"percent":{"value":50}})", std::nullopt},
        {R"({"box":{"width":800,"height":600,"label":""},"extra":1})", Box{800, 600, ""}},
        {R"({"box":{"width":800,"height":600,"label":"x"},"percent":{"_0":50}})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"box":{"width":800,"height":600}})", std::nullopt},
        {R"({"box":{"width":"800","height":600,"label":""}})", std::nullopt},
        {R"({"box":{"width":800.5,"height":600,"label":""}})", std::nullopt},
        {R"({"box":[800,600,""]})", std::nullopt},
        // Hand-edited numbers are brought into range rather than refused.
        {R"({"box":{"width":0,"height":-5,"label":""}})", Box{1, 1, ""}},
        {R"({"box":{"width":1e300,"height":99999999,"label":"Huge"}})", Box{65535, 65535, "Huge"}},
        {R"({"percent":{"_0":0}})", Percent{1}},
        {R"({"percent":{"_0":-20}})", Percent{1}},
        {R"({"percent":{"_0":1e12}})", Percent{1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(ResizeOptions::sizeFromJson(parse(c.json)), c.size);
    }
}

TEST(ResizeOptionsTest, shouldRefuseTheWholeValueForAnyBadKey)
{
    struct Case {
        const char* key;
        const char* value; // null: the key is missing
    };
    // Nothing is converted to make it fit: 1 isn't accepted as true, nor "0.5" as a number, and
    // stored names are case-sensitive, so "JPEG" fails. A bad size inside refuses the options
    // around it too.
    const Case cases[] = {
        {"quality", nullptr},
        {"size", nullptr},
        {"fit", nullptr},
        {"format", R"("webp")"},
        {"format", R"("JPEG")"},
        {"fit", R"("crop")"},
        {"onlyShrink", "1"},
        {"quality", R"("0.5")"},
        {"replaceOriginals", "null"},
        {"size", R"({"percent":50})"},
        {"ignoreOrientation", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + (c.value ? c.value : "(missing)"));
        EXPECT_FALSE(ResizeOptions::fromJson(withKey(c.key, c.value)));
    }
    // A string that contains JSON text is still a string and isn't parsed a second time.
    EXPECT_FALSE(ResizeOptions::fromJson(QJsonValue(QStringLiteral("{}"))));
    // An unknown key is ignored, so options stored with additional keys can still be read.
    EXPECT_TRUE(ResizeOptions::fromJson(withKey("unknown", "[1,2]")));
}

TEST(ResizeOptionsTest, shouldClampStoredQuality)
{
    // Quality is kept within 0 and 1: 5.0 reads as 1 and -1 as 0, while 0.4 must come back
    // exactly, without rounding.
    const std::pair<const char*, double> cases[] = {{"5.0", 1.0}, {"-1", 0.0}, {"0.4", 0.4}, {"1", 1.0}};
    for (const auto& [stored, read] : cases) {
        SCOPED_TRACE(stored);
        const auto o = ResizeOptions::fromJson(withKey("quality", stored));
        ASSERT_TRUE(o);
        EXPECT_EQ(o->quality, read);
    }
}

TEST(ResizeOptionsTest, shouldTellBoxesApartByLabel)
{
    // The label is part of a box's identity, as it ends up in the new file's name: the same 1366
    // by 768 without it is named by its pixels instead.
    EXPECT_NE(ResizeOptions::Size(ResizeOptions::Box{1366, 768, "Medium"}),
              ResizeOptions::Size(ResizeOptions::Box{1366, 768, ""}));
    // Equal numbers don't make a box equal to a percentage, because the kind of size is compared
    // as well.
    EXPECT_NE(ResizeOptions::Size(ResizeOptions::Box{100, 100, ""}),
              ResizeOptions::Size(ResizeOptions::Percent{100}));
    EXPECT_EQ(ResizeOptions::Size(ResizeOptions::Percent{50}),
              ResizeOptions::Size(ResizeOptions::Percent{50.0}));
}

TEST(ResizeOptionsTest, shouldOfferTheBuiltInPresetsInOrder)
{
    const std::vector<ResizePreset> expected{{"Small", 854, 480},
                                             {"Medium", 1366, 768},
                                             {"Large", 1920, 1080},
                                             {"Email", 1024, 1024},
                                             {"4K", 3840, 2160}};
    // The vector comparison fixes the order as well as the values, so reordering the presets fails
    // here.
    EXPECT_EQ(ResizePreset::builtIn(), expected);
    for (const auto& preset : expected)
        EXPECT_EQ(ResizePreset::fromJson(preset.toJson()), preset);
    EXPECT_FALSE(ResizePreset::fromJson(parse(R"({"name":"A","width":10})")));
}

TEST(ResizeOptionsTest, shouldNameEveryChoiceByItsStoredValueAndTitle)
{
    // Two choices sharing one stored value would fail in these loops, since one of them would be
    // read back as the other.
    for (auto fit : ResizeOptions::allFits)
        EXPECT_EQ(ResizeOptions::fitFromRaw(ResizeOptions::rawValue(fit)), fit);
    for (auto format : ResizeOptions::allFormats)
        EXPECT_EQ(ResizeOptions::formatFromRaw(ResizeOptions::rawValue(format)), format);
    EXPECT_EQ(ResizeOptions::title(ResizeOptions::Fit::fill), "Fill and crop");
    EXPECT_EQ(ResizeOptions::title(ResizeOptions::Fit::stretch), "Stretch to exact size");
    EXPECT_EQ(ResizeOptions::title(ResizeOptions::Format::same), "Same as the original");
}
