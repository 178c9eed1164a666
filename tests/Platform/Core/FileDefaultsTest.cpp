#include "Platform/Fake/FakeSystemLog.h"
#include "Platform/Linux/FileDefaults.h"
#include "Platform/Platform.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
class FileDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log = std::make_shared<FakeSystemLog>();
        Platform::install<SystemLog>(log);
        dir = fs::path(TestEnvironment::freshFolder("prefs")) / "Kettlewing";
        file = dir / "preferences.json";
    }
    void TearDown() override { Platform::reset(); }

    void writeRaw(const std::string& bytes)
    {
        fs::create_directories(dir);
        std::ofstream(file, std::ios::binary) << bytes;
    }
    std::string readRaw() const
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<fs::path> damagedCopies() const
    {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".damaged-") != std::string::npos)
                out.push_back(e.path());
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
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::stat(dir.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FileDefaultsTest, shouldRoundTripTypedAndStructuredValues)
{
    {
        FileDefaults d(file);
        d.setTextList("tools.enabled", {"awake", "colorPicker"});
        d.setValue("tools.shortcuts", QJsonObject{{"colorPicker", QJsonObject{{"keyCode", 8}, {"modifiers", 6400}}}});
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
    std::string bytes;
};

void PrintTo(const DamagedCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileDefaultsDamaged : public FileDefaultsTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(FileDefaultsDamaged, shouldKeepTheDamagedFileAsideAndStartFromDefaults)
{
    writeRaw(GetParam().bytes);
    FileDefaults d(file);
    EXPECT_FALSE(d.contains("tools.enabled"));
    ASSERT_FALSE(d.damagedCopy().empty());
    EXPECT_FALSE(fs::exists(file));
    auto copies = damagedCopies();
    ASSERT_EQ(copies.size(), 1u);
    std::ifstream in(copies[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).size(), GetParam().bytes.size());
    EXPECT_TRUE(log->contains("preferences file was damaged"));
    // The next change writes a fresh document and leaves the copy alone.
    d.setBool("welcomeDone", true);
    EXPECT_EQ(FileDefaults(file).boolValue("welcomeDone"), true);
    EXPECT_EQ(damagedCopies().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileDefaultsDamaged,
    ::testing::Values(DamagedCase{"truncated", R"({"tools.enabled": ["aw)"},
                      DamagedCase{"empty", ""},
                      DamagedCase{"notAnObject", R"(["awake"])"},
                      DamagedCase{"invalidUtf8", "{\"a\": \"\xff\xfe\"}"},
                      DamagedCase{"deepNesting", std::string(5000, '[') + std::string(5000, ']')},
                      DamagedCase{"garbage", std::string("\x00\x01\x02 not json", 12)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileDefaultsTest, shouldTreatAnOversizedFileAsDamaged)
{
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
    fs::last_write_time(file, before - std::chrono::hours(1));
    d.setBool("a", true);
    d.remove("missing");
    EXPECT_EQ(fs::last_write_time(file), before - std::chrono::hours(1));
}
