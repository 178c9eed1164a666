/*
 * Checks on the real file system how private folders are made, nested ones directly and the app's
 * own through XDG_DATA_HOME. The tests work in a temporary folder under a fixed umask, and both
 * the umask and the variable are put back because they belong to the whole process.
 */
#include "KettlewingKit/Core/SupportFolder.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A path that can't be examined gives 0, which matches no mode expected here.
unsigned modeOf(const fs::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

class SupportFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kw-support-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base = pattern;
        // With 022 a folder made with 0777 would end up 0755, so 0700 can't come from the umask.
        before = ::umask(022);
    }
    void TearDown() override
    {
        ::umask(before);
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    fs::path base;
    mode_t before = 0;
};

} // namespace

TEST_F(SupportFolderTest, makesEveryMissingFolderOwnerOnlyWhateverTheUmask)
{
    ::chmod(base.c_str(), 0755);
    const fs::path deep = base / "share" / "Kettlewing" / "Tapes";
    EXPECT_TRUE(makePrivateFolder(deep));
    for (const fs::path& p : {base / "share", base / "share" / "Kettlewing", deep})
        EXPECT_EQ(modeOf(p), 0700u) << p;
    EXPECT_EQ(modeOf(base), 0755u) << "a folder that was there is left as it is";
    EXPECT_TRUE(makePrivateFolder(deep)) << "once there, it is there";

    const fs::path file = base / "file";
    ::close(::creat(file.c_str(), 0600));
    // A regular file can neither hold a folder nor pass for one.
    EXPECT_FALSE(makePrivateFolder(file / "below"));
    EXPECT_FALSE(makePrivateFolder(file));
}

TEST_F(SupportFolderTest, theAppsFolderIsClosedToOthersAlsoWhenAnEarlierStartLeftItOpen)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(base.string()));
    EXPECT_EQ(supportFolder(), base / "Kettlewing");
    EXPECT_EQ(modeOf(base / "Kettlewing"), 0700u);
    ::chmod((base / "Kettlewing").c_str(), 0755);
    supportFolder();
    EXPECT_EQ(modeOf(base / "Kettlewing"), 0700u);
    // Null stands for a variable that was not set, so it is removed again.
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}
