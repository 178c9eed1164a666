#include "Platform/Linux/FreedesktopTrash.h"
#include "tests/support/TestEnvironment.h"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
using TestEnvironment::put;
} // namespace

// The test's home is a temporary folder, so this Trash is the test's own.
TEST(FreedesktopTrashTest, MovesToTheHomeTrashWithItsRecordAndPutsBack)
{
    FreedesktopTrash trash;
    fs::path dir = TestEnvironment::freshFolder("trash-case");
    put(dir / "report.pdf", "pdf");

    auto moved = trash.moveToTrash(dir / "report.pdf");
    ASSERT_TRUE(moved.ok()) << moved.error;
    EXPECT_FALSE(fs::exists(dir / "report.pdf"));
    EXPECT_EQ(moved.trashed.parent_path(), trash.homeTrashFiles());
    const fs::path info =
        trash.homeTrashFiles().parent_path() / "info" / (moved.trashed.filename().string() + ".trashinfo");
    ASSERT_TRUE(fs::exists(info));

    // Put back refuses a taken place and leaves the item in the Trash.
    put(dir / "report.pdf", "new one");
    EXPECT_FALSE(trash.putBack(moved.trashed, dir / "report.pdf").empty());
    EXPECT_TRUE(fs::exists(moved.trashed));
    EXPECT_TRUE(fs::exists(info));

    fs::remove(dir / "report.pdf");
    EXPECT_EQ(trash.putBack(moved.trashed, dir / "report.pdf"), "");
    EXPECT_TRUE(fs::exists(dir / "report.pdf"));
    EXPECT_FALSE(fs::exists(info));
}

TEST(FreedesktopTrashTest, RefusesWhatIsNotThere)
{
    FreedesktopTrash trash;
    EXPECT_FALSE(trash.moveToTrash(fs::path(TestEnvironment::freshFolder("t2")) / "missing").ok());
    EXPECT_FALSE(trash.putBack("/tmp/not-a-trash/thing", "/tmp/x").empty());
}

// An item moved aside a moment ago goes to the Trash as the file it was: named and recorded
// after its original place, so restoring it from the Trash puts it back there.
TEST(FreedesktopTrashTest, RecordsAnItemMovedAsideUnderItsOriginalPlace)
{
    FreedesktopTrash trash;
    const fs::path dir = TestEnvironment::freshFolder("trash-aside");
    const fs::path original = dir / "Holiday 100%.jpg";
    std::vector<fs::path> trashed;
    for (const char* bytes : {"first", "second"}) {
        put(dir / ".kwresize-0001.jpg", bytes);
        const auto moved = trash.moveToTrash(dir / ".kwresize-0001.jpg", original);
        ASSERT_TRUE(moved.ok()) << moved.error;
        EXPECT_FALSE(fs::exists(dir / ".kwresize-0001.jpg"));
        EXPECT_EQ(moved.trashed.parent_path(), trash.homeTrashFiles());
        trashed.push_back(moved.trashed);
    }
    // The second takes the next free name; both records name the original place.
    EXPECT_EQ(trashed[0].filename(), "Holiday 100%.jpg");
    EXPECT_NE(trashed[1].filename(), trashed[0].filename());
    EXPECT_TRUE(trashed[1].filename().string().starts_with("Holiday 100%.jpg"));
    const std::string encoded = "Path=" + dir.string() + "/Holiday%20100%25.jpg\n";
    for (const fs::path& t : trashed) {
        std::ifstream in(trash.homeTrashFiles().parent_path() / "info" /
                         (t.filename().string() + ".trashinfo"));
        const std::string record(std::istreambuf_iterator<char>(in), {});
        EXPECT_TRUE(record.starts_with("[Trash Info]\n" + encoded + "DeletionDate=")) << record;
    }
    EXPECT_EQ(trash.putBack(trashed[0], original), "");
    std::ifstream back(original);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "first");
}

// Under umask 000, as a user who is not root, with no data folder yet: the folders made for the
// Trash, the data folder among them, are that user's alone.
TEST(FreedesktopTrashTest, MakesNoFolderOthersCouldWriteIn)
{
    // The test's own folder is closed to other users: this one lives beside it.
    std::string home = TestEnvironment::freshFolder("trash-user");
    if (::geteuid() == 0) {
        home = (fs::temp_directory_path() / "kettlewing-user-XXXXXX").native();
        ASSERT_NE(::mkdtemp(home.data()), nullptr);
        ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    }
    const std::shared_ptr<void> cleanUp(nullptr, [&](void*) {
        std::error_code ec;
        if (::geteuid() == 0) fs::remove_all(home, ec);
    });
    const fs::path data = fs::path(home) / "local" / "share";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        ::umask(0);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        put(fs::path(home) / "old.txt", "old");
        ::_exit(FreedesktopTrash().moveToTrash(fs::path(home) / "old.txt").ok() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    for (const fs::path& folder : {data.parent_path(), data, data / "Trash", data / "Trash" / "files"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 022, 0u)
            << folder << " is writable by others: " << std::oct << (st.st_mode & 0777);
    }
}
