/*
 * Checks the description kept with a tape: its version list, the texts made from it, the mapping
 * between video and display points, and its JSON form. Most tests start from one sample value and
 * change a single thing, so a failure points at that change. The JSON tests go both ways,
 * comparing exact bytes on writing and then removing or replacing one key at a time on reading.
 * Dates are built in UTC, so the results don't depend on the machine's time zone.
 */
#include "KettlewingKit/Tape/TapeInfo.h"

#include "tests/KettlewingKit/Tape/TapePrinters.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {
// Given in lowercase with braces, while folder names and JSON use uppercase without them, so the
// tests also cover that conversion.
const QUuid tapeID(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// The display lies to the left of the origin, so a mapping that forgets to add or subtract the
// frame's corner gives a wrong x.
TapeInfo sample()
{
    return TapeInfo(tapeID, "Lesson, 16 Dec", utc(2026, 12, 16, 21, 3, 18), 62.5,
                    QRectF(-1440, 0, 1440, 900));
}
} // namespace

// A new tape starts with one version, numbered 1, made at the same moment as the tape and already
// current.
TEST(TapeInfo, aNewTapeHasTheRecordedVersion)
{
    const TapeInfo info = sample();
    ASSERT_EQ(info.versions.size(), 1);
    EXPECT_EQ(info.versions[0], (TapeInfo::Version{1, info.made, "Recorded"}));
    EXPECT_EQ(info.current, 1);
}

// With versions 1 and 3 and version 1 current, the next number is 4: one above the largest, not
// the count plus one (3) or the current plus one (2). The new version also becomes current.
TEST(TapeInfo, addVersionNumbersAboveTheLargest)
{
    TapeInfo info = sample();
    info.versions.append({3, info.made, "Stepped in at 0:05"});
    info.current = 1;
    EXPECT_EQ(info.addVersion("Stepped in at 1:05", info.made), 4);
    EXPECT_EQ(info.current, 4);
    EXPECT_EQ(info.versions.last().note, "Stepped in at 1:05");

    // With no versions at all, numbering starts at 1 again.
    TapeInfo none = sample();
    none.versions.clear();
    EXPECT_EQ(none.addVersion("x", info.made), 1);

    // A crafted file at the top of the range must not overflow.
    TapeInfo top = sample();
    top.versions = {{INT_MAX, info.made, "x"}};
    // At INT_MAX nothing is appended and the number already there is returned.
    EXPECT_EQ(top.addVersion("y", info.made), INT_MAX);
    EXPECT_EQ(top.versions.size(), 1);
}

// Seconds are cut off, not rounded, so 59.999 stays "0:59". Hours appear from 3600 on, and minutes
// are then padded: 3725 is 1 h, 2 min and 5 s, "1:02:05". Negative values and NaN show as "0:00".
TEST(TapeInfo, clockText)
{
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {-5, "0:00"},      {0, "0:00"},       {0.99, "0:00"},      {59.999, "0:59"},
        {75.9, "1:15"},    {3599.5, "59:59"}, {3600, "1:00:00"},   {3725, "1:02:05"},
        {qQNaN(), "0:00"}, {-qInf(), "0:00"}, {36000, "10:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TapeInfo::clock(c.seconds), c.text) << c.seconds;
    // Positive infinity has no fixed text; it only has to give some.
    EXPECT_FALSE(TapeInfo::clock(qInf()).isEmpty());
}

TEST(TapeInfo, namesAndSpeeds)
{
    EXPECT_EQ(TapeInfo::trackFile(1), "track-1.json");
    EXPECT_EQ(TapeInfo::trackFile(12), "track-12.json");
    EXPECT_EQ(TapeInfo::movieFile, "movie.mov");
    EXPECT_EQ(TapeInfo::folderName(tapeID), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    // Collecting the names into one list checks their order and number too. Note that 1 is written
    // "1×" but 2 is "2.0×".
    QStringList speeds;
    for (double s : TapeInfo::speeds)
        speeds.append(TapeInfo::speedName(s));
    EXPECT_EQ(speeds, (QStringList{"0.5×", "0.75×", "1×", "1.25×", "1.5×", "2.0×"}));
}

// Video to display scales by frame size over picture size, then adds the frame's corner. Here the
// factor is 1440 / 1920 = 0.75, so (960, 600) becomes (720, 450) and, moved by -1440, (-720, 450),
// the centre of the frame.
TEST(TapeInfo, videoPointsMapToTheDisplayAndBack)
{
    const TapeInfo info = sample(); // (-1440, 0) 1440 × 900
    const QSizeF picture(1920, 1200);
    EXPECT_EQ(info.fromVideo({960, 600}, picture), info.displayFrame.center());
    EXPECT_EQ(info.fromVideo({0, 0}, picture), QPointF(-1440, 0));
    EXPECT_EQ(info.toVideo({0, 900}, picture), QPointF(1920, 1200));
    EXPECT_EQ(info.toVideo(info.fromVideo({123, 456}, picture), picture), QPointF(123, 456));
    // Nothing to scale by: the point stays.
    EXPECT_EQ(info.fromVideo({5, 6}, QSizeF(0, 0)), QPointF(5, 6));
    // One zero side is enough to leave the point unchanged.
    EXPECT_EQ(info.fromVideo({5, 6}, QSizeF(10, 0)), QPointF(5, 6));
    TapeInfo flat = info;
    // In this direction the frame is the divisor, so its zero width must be caught as well.
    flat.displayFrame = QRectF(10, 10, 0, 100);
    EXPECT_EQ(flat.toVideo({5, 6}, picture), QPointF(5, 6));
}

// Keys come out in alphabetical order without spaces. The display frame is written as its corner
// and then its size, [[-1440,0],[1440,900]], not as two corners.
TEST(TapeInfoFile, writesTheExactBytes)
{
    TapeInfo info = sample();
    info.made = utc(2026, 12, 16, 21, 3, 18, 750); // milliseconds are dropped
    info.addVersion("Stepped in at 1:05", utc(2026, 12, 17, 8, 0, 1));
    const QByteArray expected =
        R"({"current":2,"displayFrame":[[-1440,0],[1440,900]],"duration":62.5,)"
        R"("id":"0F8FAD5B-D9CB-469F-A165-70867728950E","made":"2026-12-16T21:03:18Z","name":"Lesson, 16 Dec",)"
        R"("versions":[{"made":"2026-12-16T21:03:18Z","note":"Recorded","number":1},)"
        R"({"made":"2026-12-17T08:00:01Z","note":"Stepped in at 1:05","number":2}]})";
    EXPECT_EQ(info.encoded(), expected);

    const auto back = TapeInfo::decoded(expected);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->made, utc(2026, 12, 16, 21, 3, 18));
    EXPECT_EQ(back->encoded(), expected);
    // The tape read back can't equal info, whose date still has 750 ms, so it is compared with a
    // copy cut to whole seconds.
    TapeInfo whole = info;
    whole.made = utc(2026, 12, 16, 21, 3, 18);
    whole.versions[0].made = whole.made;
    EXPECT_EQ(*back, whole);

    // A date written in another zone is the same moment.
    EXPECT_EQ(TapeDate::text(QDateTime(QDate(2026, 12, 16), QTime(23, 3, 18), QTimeZone(7200))),
              "2026-12-16T21:03:18Z");
}

// Removes each key in turn, first from the tape and then from its version entry, taking the names
// from the written JSON so that a newly written key is covered at once. Unknown keys are accepted.
TEST(TapeInfoFile, everyKeyIsRequired)
{
    const QJsonObject full = sample().toJson();
    for (const QString& key : full.keys()) {
        QJsonObject less = full;
        less.remove(key);
        EXPECT_FALSE(TapeInfo::fromJson(less)) << key.toStdString();
    }
    const QJsonObject version = full.value("versions").toArray().at(0).toObject();
    for (const QString& key : version.keys()) {
        QJsonObject lessVersion = version;
        lessVersion.remove(key);
        QJsonObject o = full;
        o["versions"] = QJsonArray{lessVersion};
        EXPECT_FALSE(TapeInfo::fromJson(o)) << "version " << key.toStdString();
    }
    QJsonObject extra = full;
    extra["later"] = true;
    EXPECT_TRUE(TapeInfo::fromJson(extra));
}

// Each row swaps one value into an otherwise valid tape. Numbers must have the right type and fit:
// 2.5, "1" and 1e12 fail as current. Meaning isn't checked: -3 reads, and so does an empty version
// list while current is still 1. Dates need the T, a real day and time, whole seconds, and either
// Z or an offset.
TEST(TapeInfoFile, readsValuesStrictly)
{
    struct Case {
        const char* key;
        QJsonValue value;
        bool reads;
    };
    const Case cases[] = {
        {"current", 2.5, false},
        {"current", "1", false},
        {"current", 1e12, false},
        {"current", -3, true},
        {"id", "not an id", false},
        {"id", "0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"made", "2026-12-16T21:03:18", false},
        {"made", "2026-12-16T21:03:18.5Z", false},
        {"made", "2026-12-16 21:03:18Z", false},
        {"made", "2026-02-30T21:03:18Z", false},
        {"made", "2026-12-16T25:03:18Z", false},
        {"made", "2026-12-16T21:03:18+02:00", true},
        {"made", "2026-12-16T21:03:18-24:00", false},
        {"duration", "62", false},
        {"displayFrame", QJsonArray{QJsonArray{0, 0}}, false},
        {"displayFrame", QJsonArray{QJsonArray{0, 0}, QJsonArray{1, "x"}}, false},
        {"displayFrame", QJsonArray{QJsonArray{0, 0}, QJsonArray{-10, 5}}, true},
        {"versions", QJsonArray{}, true},
        {"versions", QJsonArray{1}, false},
        {"name", QJsonValue::Null, false},
    };
    for (const Case& c : cases) {
        QJsonObject o = sample().toJson();
        o[c.key] = c.value;
        // The value is wrapped in an array for printing because QJsonDocument holds only an array
        // or object at its top level.
        EXPECT_EQ(TapeInfo::fromJson(o).has_value(), c.reads)
            << c.key << " "
            << QJsonDocument(QJsonArray{c.value}).toJson(QJsonDocument::Compact).toStdString();
    }
    QJsonObject offset = sample().toJson();
    offset["made"] = "2026-12-16T23:03:18+02:00";
    // 23:03:18 at +02:00 is 21:03:18 UTC, so the offset must be applied and not just accepted.
    EXPECT_EQ(TapeInfo::fromJson(offset)->made, sample().made);
    EXPECT_FALSE(TapeInfo::decoded("[]"));
    EXPECT_FALSE(TapeInfo::decoded("{\"current\":"));
}
