/*
 * A long message travels through a file: leave writes it into a private folder and returns a short
 * "@request-" line, take turns that line back into the message and removes the file, and discard
 * removes the file without handing its text back. The tests run these calls on real files in a
 * Folder of their own, then look into the folder to see what stays behind. They also put a link, a
 * FIFO and other wrong things under the expected name and compare the error text, so rewording an
 * error means changing it here too.
 */
#include "KettlewingKit/Finder/HandOverFile.h"

#include "tests/support/TestEnvironment.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// A private folder as the app's channel has it, and what is in it.
struct Folder {
    // The folder lies one level below the fresh one and is made with mode 0700, because leave and
    // take check the mode: 0755 is refused further down.
    std::string path = TestEnvironment::freshFolder("channel") + "/kettlewing";
    Folder() { ::mkdir(path.c_str(), 0700); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path))
            out.push_back(e.path().filename().native());
        return out;
    }
    // The reference is the file's name with "@" in front, so "@request-1" would stand for
    // "request-1" in the folder.
    std::string file(const std::string& reference) const { return path + "/" + reference.substr(1); }
};
} // namespace

TEST(HandOverFile, shouldCarryAMessageOfAnySizeOnceAndLeaveNothing)
{
    Folder folder;
    std::string message = "kettlewing://finder/rename?token=T";
    // Grows to at least three times maxLine, so the message can't fit in one line. The running
    // size makes each part differ, which lets a lost or repeated part show up in the comparison.
    while (message.size() < 3 * HandOverFile::maxLine)
        message += "&p=/home/u/Pictures/holiday%20photo-" + std::to_string(message.size()) + ".jpg";
    const auto left = HandOverFile::leave(folder.path, message);
    ASSERT_TRUE(left.ok()) << left.error;
    EXPECT_TRUE(HandOverFile::isReference(left.line)) << left.line;
    EXPECT_EQ(left.line.find(message.substr(0, 10)), std::string::npos) << "the line names the file only";
    // lstat looks at the name itself and not at a link's target. The mask 07777 takes in the
    // setuid, setgid and sticky bits, so the mode must be 0600 and nothing more.
    struct stat st {};
    ASSERT_EQ(::lstat(folder.file(left.line).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const auto taken = HandOverFile::take(folder.path, left.line);
    ASSERT_TRUE(taken.ok()) << taken.error;
    EXPECT_EQ(taken.message, message);
    EXPECT_TRUE(folder.names().empty());
    EXPECT_FALSE(HandOverFile::take(folder.path, left.line).ok()) << "read once";

    const auto other = HandOverFile::leave(folder.path, "x");
    EXPECT_NE(other.line, left.line) << "each file has a fresh name";
    HandOverFile::discard(folder.path, other.line);
    EXPECT_TRUE(folder.names().empty());
}

TEST(HandOverFile, shouldNameOnlyItsOwnFiles)
{
    EXPECT_TRUE(HandOverFile::isReference("@request-0123456789abcdef0123456789abcdef"));
    // Among the refused lines are 31 and 33 hex digits where 32 are needed, capital hex digits, a
    // path that climbs out of the folder, and a good name without its "@".
    for (const char* line :
         {"", "@request-", "@request-0123456789abcdef0123456789abcde",
          "@request-0123456789abcdef0123456789abcdef0", "@request-0123456789ABCDEF0123456789abcdef",
          "@request-../../../../etc/passwd0123456789ab", "request-0123456789abcdef0123456789abcdef",
          "kettlewing://finder/print?token=T"})
        EXPECT_FALSE(HandOverFile::isReference(line)) << line;
}

// Whatever stands under the name instead of the sender's file is refused unread, and goes.
TEST(HandOverFile, shouldRefuseAnythingButARegularFileOfItsOwnWithinTheBound)
{
    Folder folder;
    const std::string reference = "@request-00000000000000000000000000000001";
    const std::string secret = TestEnvironment::freshFolder("secret") + "/token";
    TestEnvironment::put(secret, "the user's secret");
    struct Case {
        const char* name;
        std::function<void(const std::string& file)> make;
        std::uintmax_t limit;
        const char* says;
    };
    // The limit is a case's own only for "too large", where 101 bytes meet a limit of 100.
    const std::vector<Case> cases = {
        {"a link", [&](const std::string& f) { fs::create_symlink(secret, f); }, HandOverFile::maxBytes,
         "its request file is a link"},
        {"a FIFO", [](const std::string& f) { ::mkfifo(f.c_str(), 0600); }, HandOverFile::maxBytes,
         "its request file isn't a regular file"},
        {"a folder", [](const std::string& f) { fs::create_directory(f); }, HandOverFile::maxBytes,
         "its request file isn't a regular file"},
        {"too large", [](const std::string& f) { TestEnvironment::put(f, std::string(101, 'x')); }, 100,
         "its request file is too large"},
        {"missing", [](const std::string&) {}, HandOverFile::maxBytes, "its request file can't be read"},
    };
    for (const Case& c : cases) {
        // The cases share one name, so each must leave it free for the next; otherwise
        // create_symlink or mkfifo would find it taken.
        c.make(folder.file(reference));
        const auto taken = HandOverFile::take(folder.path, reference, c.limit);
        EXPECT_FALSE(taken.ok()) << c.name;
        // rfind from position 0 tests for a prefix, so an error may go on with details after the
        // expected words.
        EXPECT_EQ(taken.error.rfind(c.says, 0), 0u) << c.name << ": " << taken.error;
        EXPECT_TRUE(taken.message.empty()) << c.name;
        // A folder stays; anything else under the name is gone.
        if (std::string_view(c.name) != "a folder") {
            EXPECT_TRUE(folder.names().empty()) << c.name;
        } else {
            fs::remove(folder.file(reference));
        }
    }
    std::ifstream in(secret);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's secret") << "never followed";

    // Giving a file to another user needs root, so this part is skipped in an ordinary run.
    if (::geteuid() == 0) {
        TestEnvironment::put(folder.file(reference), "kettlewing://finder/print?token=T");
        ASSERT_EQ(::chown(folder.file(reference).c_str(), 65534, 65534), 0);
        const auto taken = HandOverFile::take(folder.path, reference);
        EXPECT_EQ(taken.error, "its request file belongs to another user");
    }
}

TEST(HandOverFile, shouldUseOnlyAFolderNoOneElseMayEnter)
{
    Folder folder;
    const auto left = HandOverFile::leave(folder.path, "kettlewing://finder/print?token=T");
    ASSERT_TRUE(left.ok());
    // The refusal must also leave the file where it is, because the last line of this test still
    // takes it.
    ASSERT_EQ(::chmod(folder.path.c_str(), 0755), 0);
    EXPECT_EQ(HandOverFile::take(folder.path, left.line).error, "the folder isn't private");
    EXPECT_EQ(HandOverFile::leave(folder.path, "x").error, "the folder isn't private");
    // With the mode back at 0700, the link is the only reason left for the refusals below.
    ASSERT_EQ(::chmod(folder.path.c_str(), 0700), 0);

    // A link to the folder is not the folder.
    const std::string link = TestEnvironment::freshFolder("elsewhere") + "/kettlewing";
    fs::create_symlink(folder.path, link);
    EXPECT_FALSE(HandOverFile::leave(link, "x").ok());
    EXPECT_FALSE(HandOverFile::take(link, left.line).ok());
    EXPECT_TRUE(HandOverFile::take(folder.path, left.line).ok()) << "the file is still there";
}
