#include "Platform/AtomicFile.h"

#include "tests/support/TestEnvironment.h"

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
std::set<std::string> names(const fs::path& folder)
{
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.insert(e.path().filename().native());
    return out;
}

void put(const fs::path& file, const std::string& text = "half a save")
{
    std::ofstream(file, std::ios::binary) << text;
}

bool isPreferences(std::string_view name)
{
    return name == "preferences.json";
}
} // namespace

// What a save cut short leaves goes by its exact name; nothing else does: another file's, a name
// of another shape, a link (and what it leads to), a FIFO, a folder, another user's, one a save
// under way holds.
TEST(AtomicFile, removesOnlyTheLeftoversOfItsOwnSavesOfTheNamesAsked)
{
    const fs::path dir = TestEnvironment::freshFolder("leftovers");
    const fs::path outside = fs::path(TestEnvironment::freshFolder("outside")) / "kept.json";
    put(outside, "someone's");
    put(dir / "preferences.json", "{}");
    for (const char* name : {".preferences.json.tmp-3141592653", ".preferences.json.tmp-0"})
        put(dir / name);
    const std::set<std::string> kept = {
        "preferences.json",
        ".history.json.tmp-12",      // another file's
        ".preferences.json.tmp-",    // no number
        ".preferences.json.tmp-12a", // not a number
        "preferences.json.tmp-12",   // no leading dot
        ".preferences.json.tmp-1.bak",
        ".preferences.json.tmp-20", // a link
        ".preferences.json.tmp-21", // a FIFO
        ".preferences.json.tmp-22", // a folder
        ".preferences.json.tmp-23", // held by a save under way
        ".preferences.json.tmp-24", // another user's (as root)
    };
    for (const char* name :
         {".history.json.tmp-12", ".preferences.json.tmp-", ".preferences.json.tmp-12a",
          "preferences.json.tmp-12", ".preferences.json.tmp-1.bak", ".preferences.json.tmp-24"})
        put(dir / name);
    fs::create_symlink(outside, dir / ".preferences.json.tmp-20");
    ASSERT_EQ(::mkfifo((dir / ".preferences.json.tmp-21").c_str(), 0600), 0);
    fs::create_directory(dir / ".preferences.json.tmp-22");
    put(dir / ".preferences.json.tmp-23");
    const int held = ::open((dir / ".preferences.json.tmp-23").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::set<std::string> expected = kept;
    if (::geteuid() == 0)
        ASSERT_EQ(::chown((dir / ".preferences.json.tmp-24").c_str(), 65534, 65534), 0);
    else
        expected.erase(".preferences.json.tmp-24");

    EXPECT_EQ(AtomicFile::removeLeftovers(dir, isPreferences), ::geteuid() == 0 ? 2u : 3u);
    EXPECT_EQ(names(dir), expected);
    std::ifstream in(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone's");
    ::close(held);

    // A folder reached through a link is not looked into.
    const fs::path link = fs::path(TestEnvironment::freshFolder("linked")) / "folder";
    fs::create_symlink(dir, link);
    EXPECT_EQ(AtomicFile::removeLeftovers(link, isPreferences), 0u);
    EXPECT_TRUE(fs::exists(dir / ".preferences.json.tmp-23"));
    EXPECT_EQ(AtomicFile::removeLeftovers(dir, isPreferences), 1u) << "no save holds it any more";
}

// A save holds its fresh file until it is in place, so a clean-up beside it (another start's)
// passes it by: every save of a stream of them lands, and what is left is the document alone.
TEST(AtomicFile, aSaveUnderWayIsNeverTakenByTheCleanUp)
{
    const fs::path dir = TestEnvironment::freshFolder("save");
    std::atomic<bool> done = false;
    std::vector<std::string> failures;
    std::thread saving([&] {
        for (int i = 0; i < 400; ++i)
            if (std::string e =
                    AtomicFile::write(dir / "preferences.json", std::string(64 << 10, char('a' + i % 26)));
                !e.empty())
                failures.push_back(e);
        done = true;
    });
    // One it takes before the save holds it is given up by the save, which takes another name.
    while (!done)
        AtomicFile::removeLeftovers(dir, isPreferences);
    saving.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " saves failed, the first: " << failures.front();
    EXPECT_EQ(names(dir), std::set<std::string>{"preferences.json"});
    EXPECT_EQ(fs::file_size(dir / "preferences.json"), 64u << 10);
}
