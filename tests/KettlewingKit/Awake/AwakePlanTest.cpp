/*
 * Pins how AwakePlan is read from and written to JSON, how it words its status and durations, and
 * how it decides between keeping awake and ending. The table checks share one shape: a struct
 * holds a row, a TEST_P body runs it, and the row's name becomes the test name. Moments are passed
 * in as plain seconds, so the expected texts do not depend on when the tests run. Stored dates
 * count from 2001 while until() and end() use Unix seconds, and the reading and writing checks tie
 * the two scales together.
 */
#include "KettlewingKit/Awake/AwakePlan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {
// Offset between the two time scales, in Unix seconds. A stored 0 means this moment, and a stored
// 812345678.25 becomes 1790652878.25.
constexpr double reference = 978307200.0; // 2001-01-01 00:00 UTC

// Turns a literal into a JSON value and passes it to AwakePlan::fromJson. The literal need not be
// valid JSON, so the tables can also hold input that must be refused.
std::optional<AwakePlan> read(const char* json, QString* error = nullptr)
{
    const auto doc = QJsonDocument::fromJson(QByteArray(json));
    // Text that does not parse leaves a null document, which is neither object nor array, so the
    // raw text goes on as a JSON string value. That is how the row "text" tests a value of the
    // wrong type.
    const QJsonValue v = doc.isObject() ? QJsonValue(doc.object())
                         : doc.isArray() ? QJsonValue(doc.array())
                                         : QJsonValue(QString::fromLatin1(json));
    return AwakePlan::fromJson(v, error);
}

// Gives the written form without spaces or line breaks, so a check can compare it with a literal.
QString compact(const AwakePlan& p)
{
    return QString::fromUtf8(QJsonDocument(p.toJson()).toJson(QJsonDocument::Compact));
}

// --- Reading the stored form --------------------------------------------------------------

struct ReadCase {
    // Used as the suffix of the test name. GoogleTest needs it to be unique within the table and
    // made of ASCII letters, digits or underscores.
    const char* name;
    const char* json;
    // Empty means that the JSON must be refused.
    std::optional<AwakePlan> expected;
    // Left empty, the row checks only that the input is refused, not how the refusal is worded.
    const char* error = "";
};

// Lets GoogleTest print a failing row by its name instead of dumping its bytes. It is found by
// argument lookup, so it must stay in the same namespace as the struct.
std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.name; }

class AwakePlanReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(AwakePlanReading, shouldReadOrRefuse)
{
    const auto& c = GetParam();
    QString error;
    const auto plan = read(c.json, &error);
    EXPECT_EQ(plan, c.expected);
    // The message is compared only for a refused row that states one.
    if (!c.expected && *c.error) {
        EXPECT_EQ(error, QString::fromUtf8(c.error));
    }
}

// Expected both when no known key is present and when there are two. Unknown keys do not count:
// {"forever":{}} gets this message although it holds exactly one key.
const char* const tooMany = "Invalid number of keys found, expected one.";

// The accepted rows show what is tolerated: unknown keys beside a known one, extra payload fields
// and fields in another order. Everything else is strict. A payload must be an object, a missing
// field is refused, and a number is not taken from text or text from a number. A date before 2001
// is valid, so -5 gives 978307195.
INSTANTIATE_TEST_SUITE_P(
    Cases, AwakePlanReading,
    ::testing::Values(
        ReadCase{"indefinitely", R"({"indefinitely":{}})", AwakePlan::indefinitely()},
        ReadCase{"indefinitelyIgnoresItsPayloadAndOtherKeys", R"({"indefinitely":{"x":1},"other":2})",
                 AwakePlan::indefinitely()},
        ReadCase{"untilAtTheReferenceDate", R"({"until":{"_0":0}})", AwakePlan::until(reference)},
        ReadCase{"untilWithFraction", R"({"until":{"_0":812345678.25}})",
                 AwakePlan::until(reference + 812345678.25)},
        ReadCase{"untilNegative", R"({"until":{"_0":-5}})", AwakePlan::until(reference - 5)},
        ReadCase{"whileApp", R"({"whileApp":{"name":"Safari","bundleID":"com.apple.Safari"}})",
                 AwakePlan::whileApp("com.apple.Safari", "Safari")},
        ReadCase{"whileAppIgnoresExtraFields", R"({"whileApp":{"bundleID":"a","name":"A","pid":4}})",
                 AwakePlan::whileApp("a", "A")},
        ReadCase{"whileChanging", R"({"whileChanging":{"path":"/tmp/x.iso","quietSeconds":120}})",
                 AwakePlan::whileChanging("/tmp/x.iso", 120)},
        ReadCase{"whileChangingFractionalQuiet", R"({"whileChanging":{"quietSeconds":0.5,"path":"/d/"}})",
                 AwakePlan::whileChanging("/d/", 0.5)},
        ReadCase{"emptyObject", R"({})", std::nullopt, tooMany},
        ReadCase{"onlyUnknownKeys", R"({"forever":{}})", std::nullopt, tooMany},
        ReadCase{"twoCases", R"({"until":{"_0":1},"indefinitely":{}})", std::nullopt, tooMany},
        ReadCase{"notAnObject", R"([{"indefinitely":{}}])", std::nullopt},
        ReadCase{"text", R"(indefinitely)", std::nullopt},
        ReadCase{"payloadNotAnObject", R"({"indefinitely":true})", std::nullopt},
        ReadCase{"untilPayloadNotAnObject", R"({"until":5})", std::nullopt},
        ReadCase{"untilWithoutDate", R"({"until":{}})", std::nullopt},
        ReadCase{"untilDateAsText", R"({"until":{"_0":"0"}})", std::nullopt},
        ReadCase{"whileAppWithoutName", R"({"whileApp":{"bundleID":"a"}})", std::nullopt},
        ReadCase{"whileAppWithNumberForId", R"({"whileApp":{"bundleID":1,"name":"A"}})", std::nullopt},
        ReadCase{"whileChangingWithoutQuiet", R"({"whileChanging":{"path":"/x"}})", std::nullopt},
        ReadCase{"whileChangingQuietAsText", R"({"whileChanging":{"path":"/x","quietSeconds":"9"}})",
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Writing the stored form --------------------------------------------------------------

TEST(AwakePlanWriting, shouldWriteOneKeyNamingTheCase)
{
    EXPECT_EQ(compact(AwakePlan::indefinitely()), R"({"indefinitely":{}})");
    // The stored date is the distance from 2001, so 978307201.5 is written as 1.5. Both numbers
    // are exact in binary, which allows an exact comparison.
    EXPECT_EQ(AwakePlan::until(reference + 1.5).toJson(),
              (QJsonObject{{"until", QJsonObject{{"_0", 1.5}}}}));
    // Comparing objects rather than text keeps the check independent of the order in which the
    // keys are written.
    EXPECT_EQ(AwakePlan::whileApp("org.gnome.Terminal", "Terminal").toJson(),
              (QJsonObject{{"whileApp", QJsonObject{{"bundleID", "org.gnome.Terminal"}, {"name", "Terminal"}}}}));
    EXPECT_EQ(AwakePlan::whileChanging("/home/a/b.iso", 300).toJson(),
              (QJsonObject{{"whileChanging", QJsonObject{{"path", "/home/a/b.iso"}, {"quietSeconds", 300}}}}));
}

TEST(AwakePlanWriting, shouldWriteBackTheNumberItRead)
{
    // A double near 978307200 has steps of about 0.00000012, so adding the offset to 0.1 and
    // taking it away again would not give 0.1 back. The plan must therefore hand back the stored
    // number itself; keeping only the Unix time would break this check.
    for (const char* json : {R"({"until":{"_0":0}})", R"({"until":{"_0":0.1}})",
                             R"({"until":{"_0":787654321.123456}})"}) {
        const auto plan = read(json);
        // Stops the test here if reading fails, because the next line dereferences the plan.
        ASSERT_TRUE(plan) << json;
        EXPECT_EQ(plan->toJson(), QJsonDocument::fromJson(json).object()) << json;
    }
    // Reading does apply the offset for callers of end(), even though the stored number stays as
    // it was.
    EXPECT_EQ(read(R"({"until":{"_0":0}})")->end(), reference);
}

TEST(AwakePlanWriting, shouldReadBackEveryPlanItWrites)
{
    // The values are chosen to stress the round trip: a fraction that is exact on both time
    // scales, a name outside ASCII, and a path with a space and a quote that JSON has to escape.
    const AwakePlan plans[] = {AwakePlan::indefinitely(), AwakePlan::until(1'800'000'123.75),
                               AwakePlan::whileApp("x", "Ünïcode · name"),
                               AwakePlan::whileChanging("/a b/c\"d", 60)};
    for (const auto& p : plans) {
        // Goes through real bytes, not just the object, so escaping and number formatting are
        // covered too. The bytes also serve as the failure message.
        const auto bytes = QJsonDocument(p.toJson()).toJson(QJsonDocument::Compact);
        EXPECT_EQ(AwakePlan::fromJson(QJsonDocument::fromJson(bytes).object()), p) << bytes.constData();
    }
}

TEST(AwakePlanEquality, shouldCompareCaseAndEveryPayloadField)
{
    EXPECT_EQ(AwakePlan::whileApp("a", "A"), AwakePlan::whileApp("a", "A"));
    // Names are compared with regard to case.
    EXPECT_NE(AwakePlan::whileApp("a", "A"), AwakePlan::whileApp("a", "a"));
    EXPECT_NE(AwakePlan::whileApp("a", "A"), AwakePlan::whileApp("b", "A"));
    EXPECT_NE(AwakePlan::whileChanging("/x", 60), AwakePlan::whileChanging("/x", 120));
    // Ends are compared exactly, with no tolerance: one millisecond makes a different plan.
    EXPECT_NE(AwakePlan::until(reference), AwakePlan::until(reference + 0.001));
    EXPECT_NE(AwakePlan::until(reference), AwakePlan::indefinitely());
    // A duration is turned into a fixed end at once, 1800000000 + 1800. The resulting plan equals
    // one made with until() and does not remember its length.
    EXPECT_EQ(AwakePlan::duration(1800, 1'800'000'000), AwakePlan::until(1'800'001'800));
}

// --- Duration texts -----------------------------------------------------------------------

struct RemainingCase {
    const char* name;
    double seconds;
    // Expected wording, read as UTF-8.
    const char* text;
};

std::ostream& operator<<(std::ostream& os, const RemainingCase& c) { return os << c.name; }

class AwakePlanRemaining : public ::testing::TestWithParam<RemainingCase> {};

TEST_P(AwakePlanRemaining, shouldWordTheDuration)
{
    EXPECT_EQ(AwakePlan::remaining(GetParam().seconds), QString::fromUtf8(GetParam().text));
}

// Used for the saturating rows below and for an end that never comes in the status texts.
constexpr double inf = std::numeric_limits<double>::infinity();

// Seconds are rounded up first, so 59.01 becomes 60 and reads "1 min". Below an hour minutes are
// rounded up as well, which is why 3541 already reads "60 min". From 3600 on minutes are cut off
// instead, so 7199 reads "1 h 59 min". Values too large for a 64-bit integer stop at its limits:
// 9223372036854775807 seconds are 2562047788015215 hours and 30 full minutes. Negative values stay
// in seconds, however large, and NaN counts as zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, AwakePlanRemaining,
    ::testing::Values(RemainingCase{"zero", 0, "0 s"}, RemainingCase{"fractionRoundsUp", 0.2, "1 s"},
                      RemainingCase{"negative", -5, "-5 s"}, RemainingCase{"justUnderAMinute", 59, "59 s"},
                      RemainingCase{"overAMinuteByAHair", 59.01, "1 min"}, RemainingCase{"oneMinute", 60, "1 min"},
                      RemainingCase{"minutesRoundUp", 61, "2 min"}, RemainingCase{"almostTwoMinutes", 119, "2 min"},
                      RemainingCase{"lowSixty", 3541, "60 min"}, RemainingCase{"highSixty", 3599, "60 min"},
                      RemainingCase{"oneHour", 3600, "1 h 00 min"}, RemainingCase{"hoursTruncateMinutes", 3661, "1 h 01 min"},
                      RemainingCase{"almostTwoHours", 7199, "1 h 59 min"},
                      RemainingCase{"almostADay", 86399, "23 h 59 min"},
                      RemainingCase{"noUnitAboveHours", 90000, "25 h 00 min"},
                      RemainingCase{"notANumber", std::nan(""), "0 s"},
                      RemainingCase{"infinitySaturates", inf, "2562047788015215 h 30 min"},
                      RemainingCase{"hugeSaturates", 1e300, "2562047788015215 h 30 min"},
                      RemainingCase{"minusInfinitySaturates", -inf, "-9223372036854775808 s"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Status texts -------------------------------------------------------------------------

class AwakePlanDescribe : public ::testing::Test {
protected:
    // Locale and time zone are fixed here and passed in, so the expected texts do not change with
    // the settings of the machine.
    const QLocale british{QLocale::English, QLocale::UnitedKingdom};
    const QTimeZone utc = QTimeZone::utc();
    // 2026-12-16 14:05:00 UTC
    const double now = 1797429900.0;
};

TEST_F(AwakePlanDescribe, shouldShowTimeAndRemainingOnTheSameDay)
{
    EXPECT_EQ(AwakePlan::until(now + 25 * 60).describe(now, british, utc), "Until 14:30 \u00B7 25 min left");
    // The two halves round differently. The clock time drops the half second and stays at 14:05,
    // while the remaining time rounds it up to 1 s.
    EXPECT_EQ(AwakePlan::until(now + 0.5).describe(now, british, utc), "Until 14:05 \u00B7 1 s left");
}

TEST_F(AwakePlanDescribe, shouldPutTheDateInFrontOnAnotherDay)
{
    const double end = now + 10 * 3600 + 25 * 60; // 00:30 the next day in UTC
    // The date is formatted with the same locale instead of being spelled out, so the check does
    // not rest on the library's short date format. The remaining 37500 seconds give 10 h 25 min.
    EXPECT_EQ(AwakePlan::until(end).describe(now, british, utc),
              "Until " + british.toString(QDate(2026, 12, 17), QLocale::ShortFormat) +
                  " 00:30 \u00B7 10 h 25 min left");
    // Five hours west of UTC the same moments fall on one day: 09:05 to 19:30.
    EXPECT_EQ(AwakePlan::until(end).describe(now, british, QTimeZone(-5 * 3600)),
              "Until 19:30 \u00B7 10 h 25 min left");
}

TEST_F(AwakePlanDescribe, shouldSayEndingOnceTheEndIsReached)
{
    // The end itself already counts as reached, so "0 s left" is not shown. This matches decide(),
    // which ends at the same moment.
    EXPECT_EQ(AwakePlan::until(now).describe(now, british, utc), "Ending");
    EXPECT_EQ(AwakePlan::until(now - 3600).describe(now, british, utc), "Ending");
}

TEST_F(AwakePlanDescribe, shouldNotCrashOnFarOffOrMeaninglessEnds)
{
    // Every ordered comparison with NaN is false, so a NaN end must be treated as reached rather
    // than as still ahead. The decision table expects the same.
    EXPECT_EQ(AwakePlan::until(std::nan("")).describe(now, british, utc), "Ending");
    // Only the tail is fixed, where the remaining time has saturated. What is shown as the date
    // for such an end is left open.
    EXPECT_TRUE(AwakePlan::until(1e300).describe(now, british, utc).endsWith("2562047788015215 h 30 min left"));
    // An infinite end still counts as lying ahead, so the text must not be "Ending".
    EXPECT_TRUE(AwakePlan::until(inf).describe(now, british, utc).startsWith("Until "));
}

TEST_F(AwakePlanDescribe, shouldNameTheAppTheWatchedItemOrTheUser)
{
    // These plans have no clock time in their text, so locale and time zone are left to their
    // defaults.
    EXPECT_EQ(AwakePlan::whileApp("org.videolan.VLC", "VLC media player").describe(now), "While VLC media player is open");
    EXPECT_EQ(AwakePlan::whileChanging("/home/a/Downloads/big.iso", 120).describe(now), "While big.iso is changing");
    // A trailing slash must not leave the name empty.
    EXPECT_EQ(AwakePlan::whileChanging("/home/a/Downloads/", 120).describe(now), "While Downloads is changing");
    EXPECT_EQ(AwakePlan::indefinitely().describe(now), "Until you turn it off");
}

struct ComponentCase {
    const char* name;
    const char* path;
    const char* component;
};

std::ostream& operator<<(std::ostream& os, const ComponentCase& c) { return os << c.name; }

class AwakePlanLastComponent : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(AwakePlanLastComponent, shouldTakeTheFinalName)
{
    EXPECT_EQ(AwakePlan::lastPathComponent(GetParam().path), QString::fromUtf8(GetParam().component));
}

// Trailing slashes are dropped before the last name is taken, so "/a/b///" gives "b". A path of
// slashes alone gives "/", and only an empty path gives an empty text.
INSTANTIATE_TEST_SUITE_P(Cases, AwakePlanLastComponent,
                         ::testing::Values(ComponentCase{"file", "/a/b/c.txt", "c.txt"},
                                           ComponentCase{"trailingSlash", "/a/b/", "b"},
                                           ComponentCase{"manyTrailingSlashes", "/a/b///", "b"},
                                           ComponentCase{"relative", "name", "name"},
                                           ComponentCase{"root", "/", "/"},
                                           ComponentCase{"doubleRoot", "//", "/"},
                                           ComponentCase{"topLevel", "/tmp", "tmp"},
                                           ComponentCase{"empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The decision step --------------------------------------------------------------------

struct DecideCase {
    const char* name;
    AwakePlan plan;
    // Filled in order with the current time, the identifiers of the running apps, and the time of
    // the last change. An empty last entry means that the watched item is gone.
    AwakeWorld world;
    // Holds the reason text as well, so a changed wording fails the row.
    AwakeDecision expected;
};

std::ostream& operator<<(std::ostream& os, const DecideCase& c) { return os << c.name; }

class AwakePlanDecide : public ::testing::TestWithParam<DecideCase> {};

TEST_P(AwakePlanDecide, shouldKeepAwakeOrEndWithAReason)
{
    EXPECT_EQ(GetParam().plan.decide(GetParam().world), GetParam().expected);
}

constexpr double t0 = 1'800'000'000.0;
// Shared by the rows in which the plan goes on.
const auto keep = AwakeDecision::keepAwake();

// Limits belong to the ending side: at exactly t0 time is up, and 120 quiet seconds end a plan
// that 119.9 do not. A quiet time of zero therefore ends at once. Apps are matched by identifier
// with regard to case, but the reason shows the name. A missing item ends the plan whatever its
// quiet time, as the row with 1e9 seconds shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, AwakePlanDecide,
    ::testing::Values(
        DecideCase{"untilOneSecondBefore", AwakePlan::until(t0), {t0 - 1, {}, {}}, keep},
        DecideCase{"untilAtTheEnd", AwakePlan::until(t0), {t0, {}, {}}, AwakeDecision::end("Time is up")},
        DecideCase{"untilPast", AwakePlan::until(t0), {t0 + 100, {}, {}}, AwakeDecision::end("Time is up")},
        DecideCase{"untilNotANumber", AwakePlan::until(std::nan("")), {t0, {}, {}}, AwakeDecision::end("Time is up")},
        DecideCase{"appRunning", AwakePlan::whileApp("org.gnome.Terminal", "Terminal"),
                   {t0, {"firefox", "org.gnome.Terminal"}, {}}, keep},
        DecideCase{"appCaseDiffers", AwakePlan::whileApp("org.gnome.Terminal", "Terminal"),
                   {t0, {"org.gnome.terminal"}, {}}, AwakeDecision::end("Terminal quit")},
        DecideCase{"appNothingRunning", AwakePlan::whileApp("x", "X"), {t0, {}, {}}, AwakeDecision::end("X quit")},
        DecideCase{"changingWithinQuiet", AwakePlan::whileChanging("/d/big.iso", 120), {t0, {}, t0 - 119.9}, keep},
        DecideCase{"changingQuietReached", AwakePlan::whileChanging("/d/big.iso", 120), {t0, {}, t0 - 120},
                   AwakeDecision::end("big.iso stopped changing")},
        DecideCase{"changingGone", AwakePlan::whileChanging("/d/Downloads/", 1e9), {t0, {}, {}},
                   AwakeDecision::end("Downloads is gone")},
        DecideCase{"changingZeroQuiet", AwakePlan::whileChanging("/d/f", 0), {t0, {}, t0},
                   AwakeDecision::end("f stopped changing")},
        DecideCase{"indefinitely", AwakePlan::indefinitely(), {t0, {}, {}}, keep}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
