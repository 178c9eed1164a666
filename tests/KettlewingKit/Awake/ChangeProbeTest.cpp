/*
 * Checks the short text by which ChangeProbe tells whether a file or folder has changed, written
 * as size, slash, modification time. Each test builds a small tree, sets the times by hand and
 * compares signatures. The order matters: writing a file or adding and removing entries moves
 * modification times, so touch() has to come after those steps, with the folder last.
 */
#include "KettlewingKit/Awake/ChangeProbe.h"

#include "tests/support/TestEnvironment.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ChangeProbeTest : public ::testing::Test {
protected:
    fs::path dir = TestEnvironment::freshFolder("probe");

    // Replaces the whole content. The temporary stream is closed at the end of the statement, so
    // no late flush can move the time that a following touch() sets.
    static void write(const fs::path& p, const std::string& bytes)
    {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    }
    // Sets the modification time without following a link.
    static void touch(const fs::path& p, time_t sec, long nsec = 0)
    {
        // The first entry is the access time, the second the modification time.
        const timespec times[2] = {{sec, nsec}, {sec, nsec}};
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
    }
    // Passes the path as bytes, because a QString could not carry a name that is not valid UTF-8.
    static std::optional<QString> sig(const fs::path& p) { return ChangeProbe::signature(p.string()); }
};

TEST_F(ChangeProbeTest, shouldSayNothingIsThere)
{
    EXPECT_EQ(sig(dir / "missing"), std::nullopt);
    EXPECT_EQ(ChangeProbe::signature(QString()), std::nullopt);
    fs::create_symlink(dir / "missing", dir / "dangling");
    // The link itself exists, but with its target missing it counts as nothing there.
    EXPECT_EQ(sig(dir / "dangling"), std::nullopt);
}

TEST_F(ChangeProbeTest, shouldWriteSizeAndTimeOfAFile)
{
    write(dir / "f", "hello");
    touch(dir / "f", 12);
    EXPECT_EQ(sig(dir / "f"), "5/12.0");
    touch(dir / "f", 12, 250'000'000);
    EXPECT_EQ(sig(dir / "f"), "5/12.25");
    // The time is printed with the precision of a double, which at this size keeps about seven
    // decimals, so the last two digits of the nanoseconds are lost.
    touch(dir / "f", 1'797'429'900, 123'456'789);
    EXPECT_EQ(sig(dir / "f"), "5/1797429900.1234567");
}

TEST_F(ChangeProbeTest, shouldChangeWhenAFileGrowsButNotWhenRewrittenAlike)
{
    write(dir / "f", "abc");
    touch(dir / "f", 1000);
    const auto before = sig(dir / "f");
    write(dir / "f", "xyz");
    touch(dir / "f", 1000);
    // Content is not compared: three other bytes with the same time look unchanged.
    EXPECT_EQ(sig(dir / "f"), before);
    write(dir / "f", "abcd");
    touch(dir / "f", 1000);
    // The time is the same again, so the size alone makes the difference.
    EXPECT_NE(sig(dir / "f"), before);
}

TEST_F(ChangeProbeTest, shouldSumTopLevelEntriesAndTakeTheNewestTime)
{
    const fs::path d = dir / "d";
    fs::create_directories(d / "sub");
    write(d / "a", "12345");
    write(d / ".hidden", "123");
    // Creating this file moves the time of "sub", which is why "sub" is touched only afterwards.
    write(d / "sub" / "deep", std::string(1000, 'x'));
    touch(d / "a", 100);
    touch(d / ".hidden", 300);
    touch(d / "sub", 50);
    touch(d, 200);
    // The size of a folder entry depends on the file system, so it is measured. With 4096 bytes
    // the expected text would be 4104/300.0, the time coming from the hidden file.
    struct stat sub;
    ASSERT_EQ(::lstat((d / "sub").c_str(), &sub), 0);
    // The sub-folder adds its own entry size, not the 1000 bytes inside it.
    EXPECT_EQ(sig(d), QString::number(5 + 3 + sub.st_size) + "/300.0");
}

TEST_F(ChangeProbeTest, shouldSeeEntriesAddedOrRemovedButNotDeepChanges)
{
    const fs::path d = dir / "d";
    fs::create_directories(d / "sub" / "inner");
    write(d / "sub" / "inner" / "file", "x");
    touch(d / "sub" / "inner", 10);
    touch(d / "sub", 10);
    touch(d, 10);
    const auto before = sig(d);

    write(d / "sub" / "inner" / "file", "much longer now");
    touch(d / "sub" / "inner", 20);
    EXPECT_EQ(sig(d), before) << "two levels down is not looked at";

    write(d / "new", "");
    touch(d / "new", 10);
    // Adding the entry moved the folder's own time, so it is put back to show that the entry by
    // itself adds nothing.
    touch(d, 10);
    EXPECT_EQ(sig(d), before) << "an empty entry with old times adds nothing";
    touch(d, 11);
    EXPECT_NE(sig(d), before) << "the folder's own time moved";
    fs::remove(d / "new");
    touch(d, 10);
    EXPECT_EQ(sig(d), before);
}

TEST_F(ChangeProbeTest, shouldDescribeAnEmptyFolderByItsOwnTime)
{
    fs::create_directories(dir / "empty");
    touch(dir / "empty", 42, 500'000'000);
    // The folder's own size is not counted, only its time.
    EXPECT_EQ(sig(dir / "empty"), "0/42.5");
}

TEST_F(ChangeProbeTest, shouldReadLinksByTheirOwnAttributes)
{
    write(dir / "target", std::string(4096, 'x'));
    touch(dir / "target", 5000);
    fs::create_directories(dir / "d");
    fs::create_symlink(dir / "target", dir / "d" / "link");
    touch(dir / "d" / "link", 70);
    touch(dir / "d", 60);
    // The size of a symbolic link is the length of the path it holds, not the 4096 bytes of its
    // target.
    const auto linkSize = static_cast<long long>(fs::path(dir / "target").string().size());
    EXPECT_EQ(sig(dir / "d"), QString::number(linkSize) + "/70.0");

    // A link to a file is probed by the link's own size and time.
    EXPECT_EQ(sig(dir / "d" / "link"), QString::number(linkSize) + "/70.0");
    // A link to a folder counts as a folder: its entries are listed through it.
    fs::create_symlink(dir / "d", dir / "dirlink");
    // The result still shows 70, the newest time among the entries, so the link's own 65 does not
    // decide here.
    touch(dir / "dirlink", 65);
    EXPECT_EQ(sig(dir / "dirlink"), QString::number(linkSize) + "/70.0");
}

TEST_F(ChangeProbeTest, shouldProbeNamesThatAreNotUtf8)
{
    const fs::path d = dir / "d";
    fs::create_directories(d);
    // A lone 0xE9 byte is not valid UTF-8. Both listing the folder and probing the file directly
    // must keep it intact.
    write(d / std::string("caf\xe9"), "1234");
    touch(d / std::string("caf\xe9"), 9);
    touch(d, 8);
    EXPECT_EQ(sig(d), "4/9.0");
    EXPECT_EQ(ChangeProbe::signature((d / std::string("caf\xe9")).string()), "4/9.0");
}

} // namespace
