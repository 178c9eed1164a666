/*
 * Exercises a preferences store that keeps a JSON document on disk: loading, saving, and a path
 * that holds something unusable. The fixture gives a test its path and a fake log, and most
 * failure tests plant something at or above that path before constructing the store, because
 * loading happens then. A document that can't be read whole is set aside, a single bad value
 * merely reads as absent, and a FIFO, link or folder stays in place. Trouble met while loading
 * waits for a handler, so the tests can register theirs after construction.
 */
#include "Platform/Linux/FileDefaults.h"

#include "Platform/Fake/FakeSystemLog.h"
#include "Platform/Platform.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
class FileDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture keeps a share of the installed log, so a test can read what the store wrote
        // to it.
        log = std::make_shared<FakeSystemLog>();
        Platform::install<SystemLog>(log);
        // The folder is only named here, not created: tests differ in what they put at this path,
        // and one checks the mode of the folder that the store makes itself.
        dir = fs::path(TestEnvironment::freshFolder("prefs")) / "Kettlewing";
        file = dir / "preferences.json";
    }
    // Runs even when an ASSERT ended the test early, so the fake log isn't left installed for the
    // next test.
    void TearDown() override { Platform::reset(); }

    void writeRaw(const std::string& bytes)
    {
        fs::create_directories(dir);
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before a test constructs its store.
        std::ofstream(file, std::ios::binary) << bytes;
    }
    std::string readRaw() const { return readWhole(file); }
    // In one read: a character at a time, a large file takes seconds in the sanitizer build.
    static std::string readWhole(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        // Opening at the end makes tellg the file's size. It gives -1 when the file couldn't be
        // opened, which the max turns into an empty string instead of a huge length.
        std::string bytes(size_t(std::max<std::streamoff>(in.tellg(), 0)), '\0');
        in.seekg(0);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        return bytes;
    }
    // The iterator throws if the folder doesn't exist, so call this only once writeRaw or a save
    // has made it.
    std::vector<fs::path> damagedCopies() const
    {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".damaged-") != std::string::npos) out.push_back(e.path());
        return out;
    }

    std::shared_ptr<FakeSystemLog> log;
    fs::path dir, file;
};
} // namespace

TEST_F(FileDefaultsTest, shouldStartEmptyWithoutAFileAndWriteNothingUntilAChange)
{
    FileDefaults d(file);
    EXPECT_FALSE(d.contains("tools.enabled"));
    EXPECT_FALSE(fs::exists(file));
    d.setTextList("tools.enabled", {"awake"});
    ASSERT_TRUE(fs::exists(file));
    struct stat st {};
    ::stat(file.c_str(), &st);
    // The mask drops the file type bits from st_mode and leaves the permissions: the file, and
    // below it the folder, must be open to their owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::stat(dir.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FileDefaultsTest, shouldRoundTripTypedAndStructuredValues)
{
    {
        // The inner scope destroys this store before the next one opens the file, so the values
        // have to survive through a separate object.
        FileDefaults d(file);
        d.setTextList("tools.enabled", {"awake", "colorPicker"});
        d.setValue("tools.shortcuts",
                   QJsonObject{{"colorPicker", QJsonObject{{"keyCode", 8}, {"modifiers", 6400}}}});
        d.setBool("welcomeDone", true);
        d.setNumber("ruler.tolerance", 24.5);
    }
    FileDefaults again(file);
    EXPECT_EQ(again.textList("tools.enabled"), (QStringList{"awake", "colorPicker"}));
    EXPECT_EQ(again.value("tools.shortcuts").toObject()["colorPicker"].toObject()["modifiers"].toInt(), 6400);
    EXPECT_EQ(again.boolValue("welcomeDone"), true);
    EXPECT_EQ(again.number("ruler.tolerance"), 24.5);
    EXPECT_TRUE(again.damagedCopy().empty());
}

struct DamagedCase {
    const char* name;
    // Made when the case runs: some are large.
    std::function<std::string()> bytes;
};

// GoogleTest finds this by overload when it prints a parameter; without it, a failure would show
// the raw bytes of the struct.
void PrintTo(const DamagedCase& c, std::ostream* os)
{
    *os << c.name;
}

// Wraps inner in depth arrays: nested(2, "1") gives [[1]], and nested(5000, "") gives 10,000
// brackets with nothing between them.
std::string nested(int depth, const std::string& inner)
{
    return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
}

class FileDefaultsDamaged : public FileDefaultsTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(FileDefaultsDamaged, shouldKeepTheDamagedFileAsideAndStartFromDefaults)
{
    // Built once and kept, because the same bytes are compared with the set-aside copy further
    // down.
    const std::string bytes = GetParam().bytes();
    writeRaw(bytes);
    FileDefaults d(file);
    EXPECT_FALSE(d.contains("tools.enabled"));
    ASSERT_FALSE(d.damagedCopy().empty());
    // The damaged file must be moved, not duplicated: its path is free again until the next change
    // saves.
    EXPECT_FALSE(fs::exists(file));
    auto copies = damagedCopies();
    ASSERT_EQ(copies.size(), 1u);
    // Comparing inside EXPECT_TRUE makes a mismatch print the short message and not both strings,
    // which exceed 52 million bytes in the largest case.
    EXPECT_TRUE(readWhole(copies[0]) == bytes) << "the copy differs from the file";
    EXPECT_TRUE(log->contains("preferences file was damaged"));
    EXPECT_EQ(log->lines.size(), 1);
    // The user hears of it once the app listens, with the place of the old file.
    QStringList troubles;
    d.setTroubleHandler([&](const QString& m) { troubles << m; });
    ASSERT_EQ(troubles.size(), 1);
    EXPECT_EQ(troubles[0],
              QStringLiteral("Kettlewing's preferences file was damaged, so it started from its defaults. "
                             "The old file is kept as %1.")
                  .arg(QString::fromStdString(copies[0].string())));
    // The next change writes a fresh document and leaves the copy alone.
    d.setBool("welcomeDone", true);
    EXPECT_EQ(FileDefaults(file).boolValue("welcomeDone"), true);
    EXPECT_EQ(damagedCopies().size(), 1u);
}

// Each case must condemn the whole document, not just one value. Some are well-formed JSON that
// fails for another reason: 1e400 is above the largest double (about 1.8e308), -1e-400 is too
// close to zero for one, and the fifty-megabyte object has nothing wrong but its size. The last
// argument turns the case name into the test's suffix, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileDefaultsDamaged,
    ::testing::Values(
        DamagedCase{"truncated", [] { return std::string(R"({"tools.enabled": ["aw)"); }},
        DamagedCase{"truncatedAfterAValue", [] { return std::string(R"({"tools.enabled": ["awake"],)"); }},
        DamagedCase{"empty", [] { return std::string(); }},
        DamagedCase{"onlyWhitespace", [] { return std::string(" \n\t\n"); }},
        DamagedCase{"notAnObject", [] { return std::string(R"(["awake"])"); }},
        DamagedCase{"bareNumber", [] { return std::string("42"); }},
        DamagedCase{"invalidUtf8", [] { return std::string("{\"a\": \"\xff\xfe\"}"); }},
        DamagedCase{"invalidUtf8InAKey", [] { return std::string("{\"tools.\xc3\x28\": true}"); }},
        DamagedCase{"overlongUtf8", [] { return std::string("{\"a\": \"\xc0\xaf\"}"); }},
        DamagedCase{"nanLiteral", [] { return std::string(R"({"ruler.tolerance": NaN})"); }},
        DamagedCase{"infinityLiteral", [] { return std::string(R"({"ruler.tolerance": Infinity})"); }},
        DamagedCase{"numberTooLargeForADouble", [] { return std::string(R"({"ruler.tolerance": 1e400})"); }},
        DamagedCase{"numberTooSmallForADouble",
                    [] { return std::string(R"({"ruler.tolerance": -1e-400})"); }},
        DamagedCase{"deepNesting", [] { return nested(5000, ""); }},
        DamagedCase{"deepNestingInsideAValue", [] { return "{\"a\": " + nested(100000, "1") + "}"; }},
        DamagedCase{"byteOrderMarkThenGarbage", [] { return std::string("\xef\xbb\xbf{{"); }},
        DamagedCase{"trailingGarbage", [] { return std::string(R"({"welcomeDone": true} x)"); }},
        DamagedCase{"garbage", [] { return std::string("\x00\x01\x02 not json", 12); }},
        DamagedCase{"fiftyMegabytes",
                    [] { return "{\"pad\": \"" + std::string(50 * 1024 * 1024, 'x') + "\"}"; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A readable file with values that are damaged one by one: each such value reads as absent,
// so its owner's default applies, and every other value and the file itself stay.
struct DamagedValueCase {
    const char* name;
    std::string probe; // the JSON of the damaged value, stored under "probe"
    // Picks the getter whose type the probe doesn't match; the test calls that one alone.
    enum Reader { Bool, Integer, Number, Text, TextList } reader;
};

void PrintTo(const DamagedValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileDefaultsDamagedValue : public FileDefaultsTest,
                                 public ::testing::WithParamInterface<DamagedValueCase> {};

TEST_P(FileDefaultsDamagedValue, shouldReadTheDamagedValueAsAbsentAndKeepTheRest)
{
    const auto& c = GetParam();
    // The probe is pasted in as raw JSON, so 2.5 gives {"welcomeDone": true, "probe": 2.5}. It
    // must be valid JSON itself, or the whole file would count as damaged.
    const std::string bytes = R"({"welcomeDone": true, "probe": )" + c.probe + "}";
    writeRaw(bytes);
    FileDefaults d(file);
    EXPECT_TRUE(d.damagedCopy().empty());
    EXPECT_EQ(d.boolValue("welcomeDone"), true);
    switch (c.reader) {
    case DamagedValueCase::Bool:
        EXPECT_EQ(d.boolValue("probe"), std::nullopt);
        break;
    case DamagedValueCase::Integer:
        EXPECT_EQ(d.integer("probe"), std::nullopt);
        break;
    case DamagedValueCase::Number:
        EXPECT_EQ(d.number("probe"), std::nullopt);
        break;
    case DamagedValueCase::Text:
        EXPECT_EQ(d.text("probe"), std::nullopt);
        break;
    case DamagedValueCase::TextList:
        EXPECT_EQ(d.textList("probe"), std::nullopt);
        break;
    }
    // Compared byte for byte, so saving the same values again in another layout would fail too.
    EXPECT_EQ(readRaw(), bytes) << "loading rewrote the file";
    EXPECT_TRUE(damagedCopies().empty());
    // The next change keeps the other values.
    d.setText("other", "x");
    // The first store is still alive here, so this passes only if setText saved before it
    // returned.
    FileDefaults again(file);
    EXPECT_EQ(again.boolValue("welcomeDone"), true);
    EXPECT_EQ(again.text("other"), QString("x"));
}

// These probes parse, but must not be converted: 1 isn't true, 2.5 isn't cut to 2, and one bad
// entry makes a whole list absent instead of shortening it to the good ones. 9223372036854775808
// is 2^63, one more than a signed 64-bit integer holds. The last probe is 1000 arrays deep, 1001
// levels with the enclosing object, and must still load, unlike the 5000 levels among the damaged
// files.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileDefaultsDamagedValue,
    ::testing::Values(
        DamagedValueCase{"textForABool", R"("yes")", DamagedValueCase::Bool},
        DamagedValueCase{"numberForABool", "1", DamagedValueCase::Bool},
        DamagedValueCase{"textForANumber", R"("24.5")", DamagedValueCase::Number},
        DamagedValueCase{"nanText", R"("NaN")", DamagedValueCase::Number},
        DamagedValueCase{"nullForANumber", "null", DamagedValueCase::Number},
        DamagedValueCase{"fractionForAnInteger", "2.5", DamagedValueCase::Integer},
        DamagedValueCase{"integerTooLarge", "123456789012345678901234567890", DamagedValueCase::Integer},
        DamagedValueCase{"integerJustPastTheLargest", "9223372036854775808", DamagedValueCase::Integer},
        DamagedValueCase{"integerFarBelowTheSmallest", "-1e300", DamagedValueCase::Integer},
        DamagedValueCase{"boolForAnInteger", "true", DamagedValueCase::Integer},
        DamagedValueCase{"objectForText", R"({"a": 1})", DamagedValueCase::Text},
        DamagedValueCase{"textForAList", R"("awake")", DamagedValueCase::TextList},
        DamagedValueCase{"listWithANumber", R"(["awake", 2])", DamagedValueCase::TextList},
        DamagedValueCase{"listWithNull", R"(["awake", null])", DamagedValueCase::TextList},
        DamagedValueCase{"nestedList", R"([["awake"]])", DamagedValueCase::TextList},
        DamagedValueCase{"nestedJustUnderTheParserLimit", nested(1000, R"("x")"),
                         DamagedValueCase::TextList}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileDefaultsTest, shouldTreatAnOversizedFileAsDamaged)
{
    // The JSON around the padding adds 11 bytes, so the file is 21 over the limit. It is otherwise
    // well formed, which leaves size as the reason to refuse it.
    std::string big = "{\"pad\": \"" + std::string(FileDefaults::maximumSize + 10, 'x') + "\"}";
    writeRaw(big);
    FileDefaults d(file);
    EXPECT_FALSE(d.damagedCopy().empty());
    EXPECT_FALSE(d.contains("pad"));
}

TEST_F(FileDefaultsTest, shouldNotRewriteTheFileWhenNothingChanged)
{
    FileDefaults d(file);
    d.setBool("a", true);
    const auto before = fs::last_write_time(file);
    // Moving the time back an hour makes a rewrite visible even if it came within the clock's
    // resolution of the first save. Setting an equal value and removing an absent key must both
    // leave that time alone.
    fs::last_write_time(file, before - std::chrono::hours(1));
    d.setBool("a", true);
    d.remove("missing");
    EXPECT_EQ(fs::last_write_time(file), before - std::chrono::hours(1));
}

TEST_F(FileDefaultsTest, shouldStartAtOnceWithoutSavingWhenTheFileIsAFifo)
{
    fs::create_directories(dir);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    QStringList troubles;
    // Opening the FIFO for reading would wait for a writer forever.
    FileDefaults d(file);
    d.setTroubleHandler([&](const QString& m) { troubles << m; });
    d.setBool("welcomeDone", true);
    EXPECT_EQ(d.boolValue("welcomeDone"), true) << "kept in memory";
    // A save that renamed a new file over the path would replace the FIFO and fail here.
    EXPECT_TRUE(fs::is_fifo(file)) << "left where it is";
    // Loading and the later change both meet the FIFO, yet the user is told once.
    ASSERT_EQ(troubles.size(), 1);
    EXPECT_TRUE(troubles[0].contains(QStringLiteral("is not a regular file"))) << troubles[0].toStdString();
    EXPECT_TRUE(d.damagedCopy().empty());
}

// A link in place of the file is not followed: its target is neither read nor written through.
TEST_F(FileDefaultsTest, shouldNeitherReadNorWriteThroughALink)
{
    fs::create_directories(dir);
    // The target lies outside the preferences folder, so nothing the store does in its own folder
    // should touch it.
    const fs::path target = dir.parent_path() / "elsewhere.json";
    std::ofstream(target) << R"({"finder.token": "someone else's"})";
    fs::create_symlink(target, file);
    QStringList troubles;
    FileDefaults d(file);
    d.setTroubleHandler([&](const QString& m) { troubles << m; });
    EXPECT_FALSE(d.text("finder.token"));
    d.setBool("welcomeDone", true);
    EXPECT_TRUE(fs::is_symlink(file)) << "left where it is";
    std::ifstream in(target);
    // The target must still hold its first text: the change above may neither add welcomeDone to
    // it nor empty it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"finder.token": "someone else's"})");
    ASSERT_EQ(troubles.size(), 1);
    EXPECT_TRUE(troubles[0].contains(QStringLiteral("is not a regular file"))) << troubles[0].toStdString();
}

TEST_F(FileDefaultsTest, shouldSayOnceThatChangesCantBeSavedAndKeepThemInMemory)
{
    // A file where the folder should be: every write fails, as on a read-only disk (and also
    // for root, whom modes don't stop).
    fs::create_directories(dir.parent_path());
    // With a regular file at dir, no path below it can be created or opened, so each save fails
    // while the getters must go on answering from memory.
    std::ofstream(dir) << "not a folder";
    FileDefaults d(file);
    QStringList troubles;
    d.setTroubleHandler([&](const QString& m) { troubles << m; });
    d.setBool("a", true);
    d.setBool("b", true);
    d.setInteger("c", 3);
    EXPECT_EQ(d.boolValue("b"), true);
    EXPECT_EQ(d.integer("c"), 3);
    ASSERT_EQ(troubles.size(), 1) << "said once, not at every change";
    // Only the start of the message is pinned, up to the path; the wording after it may vary.
    EXPECT_TRUE(troubles[0].startsWith(QStringLiteral("Kettlewing can't save its preferences to ") +
                                       QString::fromStdString(file.string())))
        << troubles[0].toStdString();
    EXPECT_TRUE(fs::is_regular_file(dir));
}

TEST_F(FileDefaultsTest, shouldLeaveAFolderAtThePathAloneAndSaySo)
{
    // This makes a folder at the path of the preferences file itself, not just its parent.
    fs::create_directories(file);
    FileDefaults d(file);
    QStringList troubles;
    d.setTroubleHandler([&](const QString& m) { troubles << m; });
    d.setBool("a", true);
    EXPECT_EQ(d.boolValue("a"), true);
    // One message covers both the load that found a folder and the change that couldn't be saved.
    ASSERT_EQ(troubles.size(), 1);
    EXPECT_TRUE(troubles[0].contains(QStringLiteral("is not a regular file"))) << troubles[0].toStdString();
    EXPECT_TRUE(fs::is_directory(file));
}
