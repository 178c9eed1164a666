#include "KettlewingKit/Core/StoredFile.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using StoredFile::Status;

class StoredFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kw-stored-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    void put(const fs::path& file, const std::string& bytes) const
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    fs::path base;
};

} // namespace

// Only a regular file is read, and never through a link: whatever else stands at the path answers
// at once (a FIFO would otherwise wait for a writer, a device feed without end).
TEST_F(StoredFileTest, readsOnlyARegularFileOfItsOwnWithinTheBound)
{
    put(base / "stored.json", "{\"a\":1}");
    put(base / "ten.json", "0123456789");
    put(base / "eleven.json", "0123456789A");
    fs::create_symlink(base / "stored.json", base / "link.json");
    fs::create_symlink(base / "nowhere.json", base / "dangling.json");
    ASSERT_EQ(::mkfifo((base / "fifo.json").c_str(), 0600), 0);
    fs::create_directory(base / "folder.json");

    const struct {
        const char* name;
        fs::path path;
        Status status;
        std::string bytes;
    } cases[] = {
        {"a regular file", base / "stored.json", Status::ok, "{\"a\":1}"},
        {"exactly the bound", base / "ten.json", Status::ok, "0123456789"},
        {"one byte over the bound", base / "eleven.json", Status::tooLarge, ""},
        {"nothing there", base / "missing.json", Status::missing, ""},
        {"a folder on the way missing", base / "gone" / "stored.json", Status::missing, ""},
        {"a link to a readable file", base / "link.json", Status::notRegular, ""},
        {"a link to nothing", base / "dangling.json", Status::notRegular, ""},
        {"a FIFO", base / "fifo.json", Status::notRegular, ""},
        {"a folder", base / "folder.json", Status::notRegular, ""},
        {"a device without end", "/dev/zero", Status::notRegular, ""},
    };
    for (const auto& c : cases) {
        const StoredFile::Read read = StoredFile::read(c.path, 10);
        EXPECT_EQ(read.status, c.status) << c.name;
        EXPECT_EQ(read.bytes, c.bytes) << c.name;
        EXPECT_EQ(read.ok(), read.reason().empty()) << c.name;
    }
    EXPECT_EQ(StoredFile::read(base / "fifo.json", 10).reason(), "not a regular file");
}

// In pieces: the same checks, the bytes handed over as read, and a file over the bound gives up
// its first bytes up to the bound before it answers tooLarge.
TEST_F(StoredFileTest, readsInPiecesUpToTheBound)
{
    std::string big;
    for (int i = 0; big.size() < 200000; ++i)
        big += std::to_string(i) + ',';
    put(base / "big.json", big);
    ASSERT_EQ(::mkfifo((base / "fifo.json").c_str(), 0600), 0);
    fs::create_symlink(base / "big.json", base / "link.json");

    const struct {
        const char* name;
        fs::path path;
        std::uintmax_t bound;
        Status status;
        std::string bytes;
    } cases[] = {
        {"within the bound", base / "big.json", big.size(), Status::ok, big},
        {"over the bound", base / "big.json", 100001, Status::tooLarge, big.substr(0, 100001)},
        {"a bound of nothing", base / "big.json", 0, Status::tooLarge, ""},
        {"a FIFO", base / "fifo.json", 10, Status::notRegular, ""},
        {"a link", base / "link.json", big.size(), Status::notRegular, ""},
        {"nothing there", base / "missing.json", 10, Status::missing, ""},
    };
    for (const auto& c : cases) {
        std::string got;
        int pieces = 0;
        const StoredFile::Read read = StoredFile::readInPieces(c.path, c.bound, [&](std::string_view piece) {
            got.append(piece);
            ++pieces;
        });
        EXPECT_EQ(read.status, c.status) << c.name;
        EXPECT_EQ(got, c.bytes) << c.name;
        EXPECT_TRUE(read.bytes.empty()) << c.name;
        if (c.bytes.size() > 65536) {
            EXPECT_GT(pieces, 1) << c.name << ": handed over as read, not at once";
        }
    }
}

// A file the user may not read says why, and is not taken for a missing one.
TEST_F(StoredFileTest, aFileThatCannotBeOpenedIsUnreadableWithTheSystemsReason)
{
    put(base / "closed.json", "{}");
    ::chmod((base / "closed.json").c_str(), 0);
    const std::function<int()> probe = [&] {
        const StoredFile::Read read = StoredFile::read(base / "closed.json", 10);
        return read.status == Status::unreadable && read.reason() == "Permission denied" ? 0 : 1;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(probe(), 0);
        return;
    }
    // Root reads every file: the probe runs as another user, as the app does.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 ? probe() : 2);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
