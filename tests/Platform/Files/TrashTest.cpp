#include "Platform/Linux/FreedesktopTrash.h"
#include "tests/support/TestEnvironment.h"

#include <fstream>
#include <gtest/gtest.h>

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
