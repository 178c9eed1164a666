/*
 * Checks a single mark: its colour, its geometry and its JSON form. A colour made from text is
 * normalised, whereas one from a file is kept exactly as written, so the two routes are tested
 * apart. Bounds and offset are checked for both contents, ink and stamp. Decoding insists on the
 * required keys, types and integer ranges and ignores unknown keys, but it does not judge whether
 * a size or a point list is sensible. Whatever does decode must encode to JSON that gives the same
 * mark again.
 */
#include "KettlewingKit/Stage/StageMark.h"

#include "tests/KettlewingKit/Stage/StagePrinters.h"

#include <gtest/gtest.h>

// An empty expected value means that the text has no canonical form.
struct ColorNormalizeCase {
    const char* name;
    QString text;
    std::optional<QString> expected;
};

class StageColorNormalize : public ::testing::TestWithParam<ColorNormalizeCase> {};

TEST_P(StageColorNormalize, shouldGiveTheCanonicalFormOrNothing)
{
    const auto& c = GetParam();
    EXPECT_EQ(StageColor::normalized(c.text), c.expected);
    // Making a colour falls back to the first pen where there is no canonical form.
    EXPECT_EQ(StageColor(c.text).hex, c.expected.value_or("#E5484D"));
}

// The canonical form is a hash and six or eight upper-case hex digits. Spaces, including wide and
// non-breaking ones, are trimmed and a missing hash is added, but a line break makes the text
// invalid. The full-width case matters because Unicode counts U+FF11 as a digit, so a general
// digit test would accept it; only ASCII digits may pass.
INSTANTIATE_TEST_SUITE_P(
    StageColor, StageColorNormalize,
    ::testing::Values(ColorNormalizeCase{"spacesTrimmedAndUpperCased", " #e5484d ", "#E5484D"},
                      ColorNormalizeCase{"tabsAndWideSpacesTrimmed", "\t\u3000#0090ff\u00A0", "#0090FF"},
                      ColorNormalizeCase{"hashAdded", "30a46c", "#30A46C"},
                      ColorNormalizeCase{"alphaKept", "#E5484D80", "#E5484D80"},
                      ColorNormalizeCase{"lineBreakNotTrimmed", "#E5484D\n", std::nullopt},
                      ColorNormalizeCase{"twoHashes", "##E5484D", std::nullopt},
                      ColorNormalizeCase{"shortForm", "#FFF", std::nullopt},
                      ColorNormalizeCase{"sevenDigits", "#FFFFFFF", std::nullopt},
                      ColorNormalizeCase{"nonHexDigit", "#GGGGGG", std::nullopt},
                      ColorNormalizeCase{"colourName", "red", std::nullopt},
                      ColorNormalizeCase{"empty", "", std::nullopt},
                      ColorNormalizeCase{"fullWidthDigitsAreNotHex", "#\uFF11\uFF11\uFF11\uFF11\uFF11\uFF11",
                                         std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StageColor, rgbaReadsPairsAndToleratesShortOrBadText)
{
    // raw stores the text without normalising it. Pairs are read as value / 255, so 1C gives 28 /
    // 255, and a missing alpha pair reads as 1.
    EXPECT_EQ(StageColor::raw("#FFFFFF").rgba(), (StageColor::RGBA{1, 1, 1, 1}));
    EXPECT_DOUBLE_EQ(StageColor::raw("#1C2024").rgba().red, 28 / 255.0);
    EXPECT_DOUBLE_EQ(StageColor::raw("#E5484D80").rgba().alpha, 128 / 255.0);
    // Lower case from a file draws the same as its upper-case twin, yet is a different colour.
    EXPECT_EQ(StageColor::raw("#e5484d").rgba(), StageColor::raw("#E5484D").rgba());
    EXPECT_NE(StageColor::raw("#e5484d"), StageColor::raw("#E5484D"));
    // Only possible from a file: missing or bad pairs read as 0 and never fail.
    EXPECT_EQ(StageColor::raw("").rgba(), (StageColor::RGBA{0, 0, 0, 1}));
    // A lone digit is not a pair and reads as 0. Alpha is the exception among missing pairs: it
    // stays 1, so that damaged text gives an opaque colour.
    EXPECT_EQ(StageColor::raw("#F").rgba(), (StageColor::RGBA{0, 0, 0, 1}));
    // FF gives 1, ZZ is no hex and gives 0, and the blue pair is missing and gives 0.
    EXPECT_EQ(StageColor::raw("#FFZZ").rgba(), (StageColor::RGBA{1, 0, 0, 1}));
}

TEST(StageColor, pensInKeyOrder)
{
    // The order matters beyond the keys, since the checks below rely on index 0 and index 6 naming
    // particular pens.
    QString keys;
    for (const auto& p : StageColor::pens())
        keys += p.key;
    EXPECT_EQ(keys, "roygbpkw");
    EXPECT_EQ(StageColor::pens()[0].color.hex, "#E5484D");
    EXPECT_EQ(StageColor::pens()[6].name, "Black");
}

namespace {
StageMark inkMark(InkStroke::Kind kind, double width, QList<QPointF> points)
{
    InkStroke s;
    s.kind = kind;
    s.width = width;
    s.points = std::move(points);
    return StageMark::make(s);
}

StageMark stampMark(QPointF center, double size, double angle = 0)
{
    return StageMark::make(StampMark{"tick", center, size, angle, StageColor()});
}
} // namespace

TEST(StageMark, boundsOfEachKind)
{
    using K = InkStroke::Kind;
    // The box around the points grows on each side by half the drawn width plus 4. For a pen of
    // width 4 that is 2 + 4 = 6, so 10 becomes 4 and 50 becomes 56. The highlighter is drawn 16
    // wide at the same setting, so its margin is 8 + 4 = 12 and the left edge falls to -2.
    EXPECT_EQ(inkMark(K::pen, 4, {{10, 10}, {50, 30}}).bounds(), QRectF(QPointF(4, 4), QPointF(56, 36)));
    EXPECT_EQ(inkMark(K::highlighter, 4, {{10, 10}, {50, 30}}).bounds(),
              QRectF(QPointF(-2, -2), QPointF(62, 42)));
    EXPECT_EQ(inkMark(K::pen, 6, {{100, 100}}).bounds(), QRectF(QPointF(93, 93), QPointF(107, 107)));
    // Without points there is no box at all, which is different from an empty box at the origin.
    EXPECT_EQ(inkMark(K::pen, 6, {}).bounds(), std::nullopt);
    // The angle of 37 degrees is ignored: the box is the unrotated square, from 200 - 32 = 168 and
    // 100 - 32 = 68.
    EXPECT_EQ(stampMark({200, 100}, 64, 37).bounds(), QRectF(168, 68, 64, 64));
}

TEST(StageMark, drawnWidthAndAlpha)
{
    using K = InkStroke::Kind;
    // A highlighter is drawn at four times its width but at least 16 wide. Width 2 would give 8
    // and is raised to 16, while width 6 gives 24.
    EXPECT_EQ(inkMark(K::highlighter, 2, {}).ink()->drawnWidth(), 16);
    EXPECT_EQ(inkMark(K::highlighter, 6, {}).ink()->drawnWidth(), 24);
    EXPECT_EQ(inkMark(K::highlighter, 6, {}).ink()->drawnAlpha(), 0.35);
    EXPECT_EQ(inkMark(K::arrow, 6, {}).ink()->drawnWidth(), 6);
    EXPECT_EQ(inkMark(K::arrow, 6, {}).ink()->drawnAlpha(), 1.0);
}

TEST(StageMark, offsetMovesPointsAndKeepsTheRest)
{
    StageMark stamp = stampMark({10, 20}, 64);
    stamp.anchor = StageAnchor::windowID(7);
    // offset returns a moved copy. Id, anchor and size must carry over, otherwise the copy could
    // no longer be traced to its original or its window.
    const StageMark moved = stamp.offset({5, -5});
    EXPECT_EQ(moved.stamp()->center, QPointF(15, 15));
    EXPECT_EQ(moved.id, stamp.id);
    EXPECT_EQ(moved.anchor, stamp.anchor);
    EXPECT_EQ(moved.stamp()->size, 64);

    const StageMark ink = inkMark(InkStroke::Kind::pen, 4, {{0, 0}, {1, 2}});
    EXPECT_EQ(ink.offset({1, 1}).ink()->points, (QList<QPointF>{{1, 1}, {2, 3}}));
    EXPECT_EQ(ink.offset({1, 1}).id, ink.id);
}

TEST(StageMark, jsonOfEveryKindRoundTripsInTheExactForm)
{
    StageMark ink = inkMark(InkStroke::Kind::arrow, 4.5, {{1, 2}, {3.25, -4}});
    // A fixed id makes the expected text predictable. It is given in lower case and must be
    // written in upper case.
    ink.id = QUuid::fromString(QStringLiteral("6f1c2e3a-0b4d-4e5f-8a9b-0c1d2e3f4a5b"));
    ink.author = StageAuthor::guestNumber(3);
    // QJsonObject keeps its keys sorted, so the compact text below is the same on every run and
    // can be compared byte for byte.
    const QJsonObject inkJson = ink.toJson();
    EXPECT_EQ(
        QJsonDocument(inkJson).toJson(QJsonDocument::Compact),
        QByteArray(R"({"anchor":{"screen":{}},"author":{"guest":{"_0":3}},"content":{"ink":{"_0":)"
                   R"({"color":{"hex":"#E5484D"},"kind":"arrow","points":[[1,2],[3.25,-4]],"width":4.5}}},)"
                   R"("id":"6F1C2E3A-0B4D-4E5F-8A9B-0C1D2E3F4A5B"})"));
    EXPECT_EQ(StageMark::fromJson(inkJson), ink);

    StageMark stamp = stampMark({200, 100}, 64, -15);
    // This is the largest unsigned 32-bit value. It doesn't fit a signed 32-bit integer, so the
    // encoder has to write it through a wider type to keep it from turning negative.
    stamp.anchor = StageAnchor::windowID(4294967295u);
    const QJsonObject stampJson = stamp.toJson();
    EXPECT_EQ(stampJson["author"].toObject(), parseObject(R"({"host":{}})"));
    EXPECT_EQ(stampJson["anchor"].toObject(), parseObject(R"({"window":{"id":4294967295}})"));
    EXPECT_EQ(stampJson["content"].toObject(),
              parseObject(R"({"stamp":{"_0":{"stampID":"tick","center":[200,100],"size":64,"angle":-15,)"
                          R"("color":{"hex":"#E5484D"}}}})"));
    EXPECT_EQ(StageMark::fromJson(stampJson), stamp);

    for (InkStroke::Kind k : InkStroke::allKinds) {
        const StageMark m = inkMark(k, 2, {{0, 0}});
        EXPECT_EQ(StageMark::fromJson(m.toJson()), m) << InkStroke::rawValue(k).toStdString();
    }
    // The largest guest number survives the trip.
    StageMark big = stampMark({0, 0}, 64);
    // 9223372036854775807 can't be held exactly by a double. The number has to stay an integer
    // through the object, the text and the parser, or it would come back changed.
    big.author = StageAuthor::guestNumber(std::numeric_limits<qint64>::max());
    EXPECT_EQ(StageMark::fromJson(QJsonDocument::fromJson(QJsonDocument(big.toJson()).toJson()).object()),
              big);
}

namespace {
// A valid stamp mark, with `author`, `anchor` and the stamp payload's tail pluggable.
QByteArray markText(const char* author = R"({"host":{}})", const char* anchor = R"({"screen":{}})",
                    const char* stampTail = R"("angle":0)",
                    const char* id = "6f1c2e3a-0b4d-4e5f-8a9b-0c1d2e3f4a5b")
{
    // The tail goes last inside the stamp payload, so a case can leave out angle or add keys after
    // it. The four closing braces end the payload, the stamp, the content and the mark.
    return QByteArray(R"({"id":")") + id + R"(","author":)" + author + R"(,"anchor":)" + anchor +
           R"(,"content":{"stamp":{"_0":{"stampID":"tick","center":[1,2],"size":64,"color":{"hex":"#e5484d"},)" +
           stampTail + "}}}}";
}
} // namespace

// The JSON is kept as bytes, so a case can contain values that couldn't be built through the
// mark's own types, such as a window id of -1.
struct DecodeCase {
    const char* name;
    QByteArray json;
    bool decodes;
};

class StageMarkDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(StageMarkDecode, shouldAcceptOnlyTheExactForm)
{
    // Text that doesn't parse becomes an empty object, which lacks every required key and is
    // refused too. A case that expects a refusal therefore needs well-formed JSON, or it passes
    // for the wrong reason.
    const auto mark = StageMark::fromJson(QJsonDocument::fromJson(GetParam().json).object());
    EXPECT_EQ(mark.has_value(), GetParam().decodes) << GetParam().json.toStdString();
    if (mark) { // Re-encoding gives the same mark.
        EXPECT_EQ(StageMark::fromJson(mark->toJson()), mark);
    }
}

// An author needs exactly one of the known cases: host and guest together fail, while an unknown
// key beside host is ignored. A guest number may be negative but must be a whole number within 64
// signed bits, so 9223372036854775808, one above the maximum, fails. Window ids run from 0 to
// 4294967295. A point takes the first two numbers and needs both. A negative size or an ink
// without points still decodes, since judging such values is left to StageLimits::isSane.
INSTANTIATE_TEST_SUITE_P(
    StageMark, StageMarkDecode,
    ::testing::Values(
        DecodeCase{"validWithLowerCaseId", markText(), true},
        DecodeCase{"upperCaseIdRead",
                   markText(R"({"host":{}})", R"({"screen":{}})", R"("angle":0)",
                            "6F1C2E3A-0B4D-4E5F-8A9B-0C1D2E3F4A5B"),
                   true},
        DecodeCase{"bracedIdRefused",
                   markText(R"({"host":{}})", R"({"screen":{}})", R"("angle":0)",
                            "{6f1c2e3a-0b4d-4e5f-8a9b-0c1d2e3f4a5}"),
                   false},
        DecodeCase{"idNotAUuid", markText(R"({"host":{}})", R"({"screen":{}})", R"("angle":0)", "tick"),
                   false},
        DecodeCase{"hostAndGuestBoth", markText(R"({"host":{},"guest":{"_0":1}})"), false},
        DecodeCase{"hostBesideUnknownKey", markText(R"({"host":{},"visitor":1})"), true},
        DecodeCase{"hostPayloadIgnored", markText(R"({"host":{"x":1}})"), true},
        DecodeCase{"hostPayloadNotObject", markText(R"({"host":1})"), false},
        DecodeCase{"noAuthorCase", markText(R"({})"), false},
        DecodeCase{"guestNumberFraction", markText(R"({"guest":{"_0":1.5}})"), false},
        DecodeCase{"guestNumberTooLarge", markText(R"({"guest":{"_0":9223372036854775808}})"), false},
        DecodeCase{"guestNumberNegative", markText(R"({"guest":{"_0":-4}})"), true},
        DecodeCase{"windowMinusOne", markText(R"({"host":{}})", R"({"window":{"id":-1}})"), false},
        DecodeCase{"windowTwoToThe32", markText(R"({"host":{}})", R"({"window":{"id":4294967296}})"), false},
        DecodeCase{"windowMax", markText(R"({"host":{}})", R"({"window":{"id":4294967295}})"), true},
        DecodeCase{"windowIdAsText", markText(R"({"host":{}})", R"({"window":{"id":"7"}})"), false},
        DecodeCase{"missingAngle", markText(R"({"host":{}})", R"({"screen":{}})", R"("extra":0)"), false},
        DecodeCase{"angleAsText", markText(R"({"host":{}})", R"({"screen":{}})", R"("angle":"0")"), false},
        DecodeCase{"unknownKeysIgnored",
                   markText(R"({"host":{}})", R"({"screen":{}})", R"("angle":0,"z":[])"), true},
        DecodeCase{"negativeSizeTaken", QByteArray(markText()).replace(R"("size":64)", R"("size":-64)"),
                   true},
        DecodeCase{"oneNumberPoint", QByteArray(markText()).replace("[1,2]", "[1]"), false},
        DecodeCase{"textPoint", QByteArray(markText()).replace("[1,2]", R"([1,"2"])"), false},
        DecodeCase{"longPointTakesTwo", QByteArray(markText()).replace("[1,2]", "[1,2,3]"), true},
        DecodeCase{"hexNotText", QByteArray(markText()).replace(R"("#e5484d")", "5"), false},
        DecodeCase{
            "inkAndStampBoth",
            R"({"id":"6f1c2e3a-0b4d-4e5f-8a9b-0c1d2e3f4a5b","author":{"host":{}},"anchor":{"screen":{}},)"
            R"("content":{"ink":{"_0":{}},"stamp":{"_0":{}}}})",
            false},
        DecodeCase{
            "unknownInkKind",
            R"({"id":"6f1c2e3a-0b4d-4e5f-8a9b-0c1d2e3f4a5b","author":{"host":{}},"anchor":{"screen":{}},)"
            R"("content":{"ink":{"_0":{"kind":"laser","color":{"hex":"#E5484D"},"width":4,"points":[]}}}})",
            false},
        DecodeCase{
            "inkWithoutPoints",
            R"({"id":"6f1c2e3a-0b4d-4e5f-8a9b-0c1d2e3f4a5b","author":{"host":{}},"anchor":{"screen":{}},)"
            R"("content":{"ink":{"_0":{"kind":"box","color":{"hex":"#E5484D"},"width":4,"points":[]}}}})",
            true},
        DecodeCase{
            "oneBadPointFailsTheStroke",
            R"({"id":"6f1c2e3a-0b4d-4e5f-8a9b-0c1d2e3f4a5b","author":{"host":{}},"anchor":{"screen":{}},)"
            R"("content":{"ink":{"_0":{"kind":"pen","color":{"hex":"#E5484D"},"width":4,)"
            R"("points":[[0,0],[1]]}}}})",
            false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StageMark, hexKeptExactlyAsStored)
{
    // markText stores the colour in lower case. Normalising it on reading would change the mark,
    // because colours that differ only in case are not equal, and saving the file again would then
    // alter it.
    const auto mark = StageMark::fromJson(QJsonDocument::fromJson(markText()).object());
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->stamp()->color.hex, "#e5484d");
    EXPECT_EQ(mark->toJson()[QStringLiteral("content")][QStringLiteral("stamp")][QStringLiteral("_0")]
                            [QStringLiteral("color")][QStringLiteral("hex")]
                                .toString(),
              "#e5484d");
}
