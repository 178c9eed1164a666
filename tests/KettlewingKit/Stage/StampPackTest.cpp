/*
 * Pins down how a stamp pack's JSON is read, which problem is reported first, and the exact words
 * shown for it. The reading cases are rows of one table: each feeds bytes to StampPack::read,
 * which answers with either a pack or a problem, and a callback stands in for the file system so
 * that nothing touches the disk. Separate tests cover writing a pack back, the ids its stamps get
 * once installed, the built-in stamps and the geometry of an arrow head. The tests share no
 * mutable state and can run in any order.
 */
#include "KettlewingKit/Stage/StampPack.h"

#include "KettlewingKit/Present/Drawing.h"
#include "KettlewingKit/Stage/StampSet.h"
#include "tests/KettlewingKit/Stage/StagePrinters.h"

#include <gtest/gtest.h>
#include <numbers>

using Kind = StampPack::Problem::Kind;

namespace {
// Wraps the entries in a complete pack. The default head is valid, so a case that passes only
// entries can fail only because of them; passing a head replaces format, version and name
// together. Empty entries give "stamps":[].
QByteArray pack(const char* entries,
                const char* head = R"("format":"stage-stamps","version":1,"name":"Science")")
{
    return QByteArray("{") + head + R"(,"stamps":[)" + entries + "]}";
}

// For tests where a missing file must not be the reason a read fails.
const auto allFilesExist = [](const QString&) { return true; };
} // namespace

struct ReadCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    QByteArray json;
    // Empty means the JSON must read as a pack; otherwise both the kind and the value have to
    // match.
    std::optional<StampPack::Problem> problem;
};

class StampPackRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(StampPackRead, shouldReportTheFirstProblem)
{
    // Only "gone.png" counts as absent, so a row picks the missing-file path by its file name
    // alone.
    const auto result = StampPack::read(
        GetParam().json, [](const QString& file) { return file != QLatin1String("gone.png"); });
    if (GetParam().problem) {
        // This has to be an ASSERT: std::get throws when the variant holds the other alternative,
        // so the next line can run only once this has passed.
        ASSERT_TRUE(std::holds_alternative<StampPack::Problem>(result));
        EXPECT_EQ(std::get<StampPack::Problem>(result), *GetParam().problem)
            << std::get<StampPack::Problem>(result).message().toStdString();
    } else {
        // The streamed message is evaluated only on failure, when the result does hold a Problem,
        // so this std::get doesn't throw on the passing path.
        ASSERT_TRUE(std::holds_alternative<StampPack>(result))
            << std::get<StampPack::Problem>(result).message().toStdString();
    }
}

// Many rows fix an order or a limit. With no version, the right format gives notJSON but an absent
// format gives wrongFormat, so the format is judged before the missing version. An entry with id
// "A" and file "a.gif" reports the id. Entries are checked one after another: a missing file in
// the first wins over a bad id in the second. Ids may have 40 characters but not 41, and sizes run
// from 16 to 512 inclusive, so 15.9 and 512.5 fail; badSize carries the stamp's id, not the size.
// A name of spaces is refused, yet a line break counts as one.
INSTANTIATE_TEST_SUITE_P(
    StampPack, StampPackRead,
    ::testing::Values(
        ReadCase{"valid",
                 pack(R"({"id":"beaker","name":"Beaker","file":"beaker.png","size":16,"tint":true})"),
                 std::nullopt},
        ReadCase{"notJsonAtAll", "{nope", StampPack::Problem{Kind::notJSON, {}}},
        ReadCase{"topLevelArray", "[]", StampPack::Problem{Kind::notJSON, {}}},
        ReadCase{"rightFormatMissingVersion", R"({"format":"stage-stamps","name":"x","stamps":[]})",
                 StampPack::Problem{Kind::notJSON, {}}},
        ReadCase{"noFormatMissingVersion", R"({"name":"x","stamps":[]})",
                 StampPack::Problem{Kind::wrongFormat, {}}},
        ReadCase{"formatNotText", R"({"format":1,"name":"x","stamps":[]})",
                 StampPack::Problem{Kind::wrongFormat, {}}},
        ReadCase{"otherFormatComplete",
                 pack(R"({"id":"a","name":"A","file":"a.png"})",
                      R"("format":"stage-stickers","version":1,"name":"x")"),
                 StampPack::Problem{Kind::wrongFormat, {}}},
        ReadCase{"versionZeroPasses",
                 pack(R"({"id":"a","name":"A","file":"a.png"})",
                      R"("format":"stage-stamps","version":0,"name":"x")"),
                 std::nullopt},
        ReadCase{"versionTwo",
                 pack(R"({"id":"a","name":"A","file":"a.png"})",
                      R"("format":"stage-stamps","version":2,"name":"x")"),
                 StampPack::Problem{Kind::newerVersion, "2"}},
        ReadCase{"threeSpacesIsNoName",
                 pack(R"({"id":"a","name":"A","file":"a.png"})",
                      R"("format":"stage-stamps","version":1,"name":"   ")"),
                 StampPack::Problem{Kind::noName, {}}},
        ReadCase{"lineBreakIsAName",
                 pack(R"({"id":"a","name":"A","file":"a.png"})",
                      R"("format":"stage-stamps","version":1,"name":"\n")"),
                 std::nullopt},
        ReadCase{"noStamps", pack(""), StampPack::Problem{Kind::noStamps, {}}},
        ReadCase{"capitalInId", pack(R"({"id":"Beaker","name":"B","file":"b.png"})"),
                 StampPack::Problem{Kind::badID, "Beaker"}},
        ReadCase{"emptyId", pack(R"({"id":"","name":"B","file":"b.png"})"),
                 StampPack::Problem{Kind::badID, ""}},
        ReadCase{"fortyOneCharacterId",
                 pack(R"({"id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","name":"B","file":"b.png"})"),
                 StampPack::Problem{Kind::badID, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}},
        ReadCase{"fortyCharacterIdPasses",
                 pack(R"({"id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","name":"B","file":"b.png"})"),
                 std::nullopt},
        ReadCase{"repeatedId",
                 pack(R"({"id":"a","name":"A","file":"a.png"},{"id":"a","name":"A2","file":"a2.png"})"),
                 StampPack::Problem{Kind::repeatedID, "a"}},
        ReadCase{"subfolderFile", pack(R"({"id":"a","name":"A","file":"pics/a.png"})"),
                 StampPack::Problem{Kind::badFile, "pics/a.png"}},
        ReadCase{"backslashFile", pack(R"({"id":"a","name":"A","file":"..\\a.png"})"),
                 StampPack::Problem{Kind::badFile, "..\\a.png"}},
        ReadCase{"dotDotPng", pack(R"({"id":"a","name":"A","file":"..png"})"),
                 StampPack::Problem{Kind::badFile, "..png"}},
        ReadCase{"hiddenFile", pack(R"({"id":"a","name":"A","file":".a.png"})"),
                 StampPack::Problem{Kind::badFile, ".a.png"}},
        ReadCase{"gif", pack(R"({"id":"a","name":"A","file":"a.gif"})"),
                 StampPack::Problem{Kind::badFile, "a.gif"}},
        ReadCase{"noExtension", pack(R"({"id":"a","name":"A","file":"png"})"),
                 StampPack::Problem{Kind::badFile, "png"}},
        ReadCase{"capitalExtensionPasses", pack(R"({"id":"a","name":"A","file":"A.PNG"})"), std::nullopt},
        ReadCase{"missingFile", pack(R"({"id":"a","name":"A","file":"gone.png"})"),
                 StampPack::Problem{Kind::missingFile, "gone.png"}},
        ReadCase{"size512Passes", pack(R"({"id":"a","name":"A","file":"a.svg","size":512})"), std::nullopt},
        ReadCase{"sizeBelow16", pack(R"({"id":"a","name":"A","file":"a.svg","size":15.9})"),
                 StampPack::Problem{Kind::badSize, "a"}},
        ReadCase{"sizeAbove512", pack(R"({"id":"a","name":"A","file":"a.svg","size":512.5})"),
                 StampPack::Problem{Kind::badSize, "a"}},
        ReadCase{"idProblemBeforeFileProblem", pack(R"({"id":"A","name":"A","file":"a.gif"})"),
                 StampPack::Problem{Kind::badID, "A"}},
        ReadCase{"entriesInFileOrder",
                 pack(R"({"id":"a","name":"A","file":"gone.png"},{"id":"B","name":"B","file":"b.png"})"),
                 StampPack::Problem{Kind::missingFile, "gone.png"}},
        ReadCase{"sizeAsTextIsMalformed", pack(R"({"id":"a","name":"A","file":"a.svg","size":"big"})"),
                 StampPack::Problem{Kind::notJSON, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares whole strings, curly quotes included, so a change of wording has to be made here too.
// The value is inserted as it stands: a version number, an id or a file name, depending on the
// kind.
TEST(StampPack, messagesAreWordForWord)
{
    // The value defaults to an empty string for the kinds whose message doesn't mention one.
    const auto msg = [](Kind k, const char* v = "") { return StampPack::Problem{k, v}.message(); };
    EXPECT_EQ(msg(Kind::newerVersion, "2"), "This pack is version 2; this Stage reads version 1.");
    EXPECT_EQ(
        msg(Kind::badID, "Beaker"),
        QStringLiteral("\u201CBeaker\u201D isn't a usable id: lowercase letters, digits and hyphens only."));
    EXPECT_EQ(msg(Kind::repeatedID, "a"), QStringLiteral("\u201Ca\u201D is used twice."));
    EXPECT_EQ(msg(Kind::badFile, "a.gif"),
              QStringLiteral("\u201Ca.gif\u201D must be a PNG, SVG or PDF beside stamps.json."));
    EXPECT_EQ(msg(Kind::missingFile, "a.png"), QStringLiteral("\u201Ca.png\u201D isn't in the pack."));
    EXPECT_EQ(msg(Kind::badSize, "a"), QStringLiteral("\u201Ca\u201D has a size outside 16 to 512."));
    EXPECT_EQ(msg(Kind::notJSON), "stamps.json isn't readable JSON.");
    EXPECT_EQ(msg(Kind::wrongFormat), "stamps.json doesn't say \"format\": \"stage-stamps\".");
    EXPECT_EQ(msg(Kind::noName), "The pack has no name.");
    EXPECT_EQ(msg(Kind::noStamps), "The pack has no stamps.");
}

// The unknown keys "extra" and "more" must not stop the read. Entry a leaves out size and tint
// while b gives both, which shows that absent and false are kept apart.
TEST(StampPack, readKeepsFieldsAndWritesOptionalsOnlyWhenPresent)
{
    const auto result = StampPack::read(
        pack(
            R"({"id":"a","name":"A","file":"a.png","extra":1},{"id":"b","name":"B","file":"b.svg","size":32,"tint":false})",
            R"("format":"stage-stamps","version":1,"name":" Sci ","author":"Ann","more":{})"),
        allFilesExist);
    ASSERT_TRUE(std::holds_alternative<StampPack>(result));
    const StampPack& p = std::get<StampPack>(result);
    EXPECT_EQ(p.name, " Sci "); // kept untrimmed
    EXPECT_EQ(p.author, "Ann");
    // Stops the test here if an entry is lost, before the indexing below runs past the end.
    ASSERT_EQ(p.stamps.size(), 2);
    EXPECT_EQ(p.stamps[0].size, std::nullopt);
    EXPECT_EQ(p.stamps[1].tint, false);
    // Writing must not turn an absent option into a default, or a pack would gain keys merely by
    // being read and saved.
    EXPECT_FALSE(p.toJson()["stamps"][0].toObject().contains("size"));
    EXPECT_FALSE(p.toJson()["stamps"][0].toObject().contains("tint"));
    // Reads the written JSON again and compares packs, not bytes, so key order and spacing don't
    // matter.
    EXPECT_EQ(std::get<StampPack>(StampPack::read(QJsonDocument(p.toJson()).toJson(), allFilesExist)), p);
}

// The pack name is lowercased, each run of other characters becomes one hyphen, and none is left
// at either end: "Year 7 — Maths!" gives "year-7-maths". Only ASCII letters count, so "Été"
// shrinks to "t", and "!!!" leaves nothing between "pack-" and the dot.
TEST(StampPack, installedIdsAndSlugs)
{
    EXPECT_EQ(StampPack::installedID("Science", "beaker"), "pack-science.beaker");
    EXPECT_EQ(StampPack::installedID(QStringLiteral("Year 7 \u2014 Maths!"), "x"), "pack-year-7-maths.x");
    EXPECT_EQ(StampPack::installedID("My  Stamps!", "x"), "pack-my-stamps.x");
    EXPECT_EQ(StampPack::installedID(QStringLiteral("\u00C9t\u00E9"), "x"), "pack-t.x");
    EXPECT_EQ(StampPack::installedID("!!!", "x"), "pack-.x");
}

// Checks positions as well as contents, so inserting or moving a built-in stamp fails here even if
// nothing else about it changes.
TEST(StampSet, builtInStampsInOrder)
{
    const auto& s = StampSet::builtIn();
    // An ASSERT because s[23] below needs all 24 entries.
    ASSERT_EQ(s.size(), 24);
    EXPECT_EQ(s[0].id, "tick");
    EXPECT_EQ(s[0].lookText, "checkmark");
    EXPECT_EQ(s[9].id, "thumbs-up");
    EXPECT_EQ(s[12].id, "n3");
    EXPECT_EQ(s[12].name, "Number 3");
    EXPECT_EQ(s[12].lookText, "3.circle.fill");
    EXPECT_EQ(s[19].id, "nice-work");
    EXPECT_EQ(s[19].lookKind, BuiltInStamp::LookKind::word);
    EXPECT_EQ(s[23].id, "remember");
    EXPECT_EQ(s[23].lookText, "Remember this");
    EXPECT_EQ(StampSet::builtIn(QStringLiteral("n9"))->lookText, "9.circle.fill");
    // Lookup by id answers an unknown id with a null pointer, so callers must check before using
    // the result.
    EXPECT_EQ(StampSet::builtIn(QStringLiteral("n10")), nullptr);
    // Built-in ids keep the same rule as ids in a pack: lowercase letters, digits and hyphens. An
    // installed id contains a dot, so it can't coincide with one of these.
    for (const auto& stamp : s)
        EXPECT_TRUE(StampPack::isPlainID(stamp.id)) << stamp.id.toStdString();
}

// The 20 is the length of each barb along its slant, not its depth along the shaft. For a tip at
// (100, 0) the barbs end 20·cos(π/7) ≈ 18.02 behind it and 20·sin(π/7) ≈ 8.68 to the sides, near
// (81.98, 8.68) and (81.98, -8.68). The first point returned is the one with positive y.
TEST(Drawing, arrowHeadBarbsAtASeventhOfPiEitherSide)
{
    const auto [left, right] = Drawing::arrowHead({0, 0}, {100, 0}, 20);
    const double c = 20 * std::cos(std::numbers::pi / 7), s = 20 * std::sin(std::numbers::pi / 7);
    EXPECT_NEAR(left.x(), 100 - c, 1e-9);
    EXPECT_NEAR(left.y(), s, 1e-9);
    EXPECT_NEAR(right.x(), 100 - c, 1e-9);
    EXPECT_NEAR(right.y(), -s, 1e-9);
}
