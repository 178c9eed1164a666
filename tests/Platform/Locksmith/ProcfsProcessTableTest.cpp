// The /proc process table against helper processes the test starts: what they hold is found
// (an open file, a working folder, a mapped file, a deleted file), and a quit through the pin of
// a scan ends exactly that process and never one that came after it.
#include "Platform/Linux/ProcfsProcessTable.h"

#include "tests/support/TestEnvironment.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// A child that holds `open` on a descriptor (three times), works in `cwd`, maps `mapped`, and
// waits to be ended.
struct Holder {
    pid_t pid = -1;

    Holder(const fs::path& open, const fs::path& cwd, const fs::path& mapped, const char* name = "kw-holder")
    {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::prctl(PR_SET_NAME, name);
            const int fd = ::open(open.c_str(), O_RDONLY);
            ::dup(fd);
            ::dup(fd);
            const int m = ::open(mapped.c_str(), O_RDONLY);
            void* map = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, m, 0);
            ::close(m);
            if (::chdir(cwd.c_str()) != 0 || map == MAP_FAILED) ::_exit(2);
            ::write(ready[1], "r", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        ::read(ready[0], &c, 1);
        ::close(ready[0]);
    }
    ~Holder()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The signal that ended it, waiting up to `tries` × 10 ms; -1 while it runs.
    int endedBy(int tries = 200)
    {
        for (int i = 0; i < tries; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
};

fs::path file(const fs::path& p, const std::string& text = std::string(8192, 'x'))
{
    std::ofstream(p) << text;
    return p;
}

const FileHolder* find(const LocksmithResult& r, qint32 pid)
{
    const auto it =
        std::find_if(r.holders.begin(), r.holders.end(), [pid](const auto& h) { return h.pid == pid; });
    return it == r.holders.end() ? nullptr : &*it;
}
} // namespace

TEST(ProcfsProcessTableTest, shouldFindWhatAHelperHoldsInAFolderOnceEach)
{
    const fs::path dir = TestEnvironment::freshFolder("held");
    fs::create_directories(dir / "deep" / "er");
    const fs::path open = file(dir / "deep" / "er" / "report.txt");
    const fs::path mapped = file(dir / "lib.bin");
    Holder child(open, dir / "deep", mapped);
    ASSERT_GT(child.pid, 0);
    ProcfsProcessTable table;

    const auto scan = table.holders({dir.string() + "/"}, {qint32(::getpid())});
    const FileHolder* h = find(scan.result, child.pid);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->name, "kw-holder");
    EXPECT_EQ(h->uid, ::getuid());
    EXPECT_EQ(h->holds, (std::vector<std::string>{open.string(), mapped.string(),
                                                  (dir / "deep").string() + " (working folder)"}));
    EXPECT_TRUE(scan.processes.count(child.pid));
    EXPECT_FALSE(find(scan.result, qint32(::getpid()))) << "an excluded process is listed";

    // A sibling name that only starts like the target holds nothing of it.
    const auto other = table.holders({(dir / "dee").string()}, {});
    EXPECT_FALSE(find(other.result, child.pid));
    // A target given through a link matches the resolved paths.
    fs::create_symlink(dir / "deep", dir / "link");
    const auto viaLink = table.holders({(dir / "link" / "er" / "report.txt").string()}, {});
    ASSERT_TRUE(find(viaLink.result, child.pid));
    EXPECT_EQ(find(viaLink.result, child.pid)->holds, std::vector<std::string>{open.string()});
}

TEST(ProcfsProcessTableTest, shouldFindAFileDeletedWhileHeld)
{
    const fs::path dir = TestEnvironment::freshFolder("deleted");
    const fs::path open = file(dir / "gone.txt");
    const fs::path mapped = file(dir / "lib.bin");
    Holder child(open, dir, mapped);
    ASSERT_GT(child.pid, 0);
    fs::remove(open);
    const auto scan = ProcfsProcessTable().holders({open.string()}, {});
    const FileHolder* h = find(scan.result, child.pid);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->holds, std::vector<std::string>{open.string() + " (deleted)"});
}

TEST(ProcfsProcessTableTest, shouldQuitExactlyThePinnedProcessAndNeverOneThatCameAfter)
{
    const fs::path dir = TestEnvironment::freshFolder("quit");
    const fs::path open = file(dir / "a.txt");
    const fs::path mapped = file(dir / "lib.bin");
    ProcfsProcessTable table;

    Holder polite(open, dir, mapped);
    Holder bystander(file(dir / "b.txt"), TestEnvironment::freshFolder("elsewhere"), mapped);
    auto scan = table.holders({(dir / "a.txt").string()}, {});
    ASSERT_TRUE(scan.processes.count(polite.pid));
    EXPECT_FALSE(scan.processes.count(bystander.pid));
    ASSERT_TRUE(table.signal(*scan.processes.at(polite.pid), ProcessTable::Signal::terminate));
    EXPECT_EQ(polite.endedBy(), SIGTERM);
    EXPECT_EQ(bystander.endedBy(5), -1) << "another process was ended";

    Holder forced(open, dir, mapped);
    scan = table.holders({open.string()}, {});
    ASSERT_TRUE(scan.processes.count(forced.pid));
    const auto pin = scan.processes.at(forced.pid);
    EXPECT_TRUE(table.running(*pin));
    ASSERT_TRUE(table.signal(*pin, ProcessTable::Signal::kill));
    EXPECT_EQ(forced.endedBy(), SIGKILL);
    // Ended and reaped, its id free for anyone: the pin reaches nothing any more, and says so.
    EXPECT_FALSE(table.running(*pin));
    EXPECT_FALSE(table.signal(*pin, ProcessTable::Signal::kill));
    EXPECT_EQ(bystander.endedBy(5), -1);
}

// A descriptor that can't be read (closed between the listing and the read) costs the process
// that one descriptor, never the others: here a process table laid out in a folder.
TEST(ProcfsProcessTableTest, shouldKeepTheOtherFilesOfADescriptorThatCantBeRead)
{
    const fs::path proc = TestEnvironment::freshFolder("proc");
    const fs::path files = TestEnvironment::freshFolder("files");
    const fs::path held = file(files / "kept.txt");
    const fs::path p = proc / "999999999";
    fs::create_directories(p / "fd");
    file(p / "fd" / "3", "not a link");
    fs::create_symlink(held, p / "fd" / "4");
    file(p / "maps", "");
    file(p / "comm", "kw-fake\n");
    file(p / "status", "Name:\tkw-fake\nUid:\t" + std::to_string(::getuid()) + "\t0\t0\t0\n");
    fs::create_symlink("/", p / "cwd");

    const auto scan = ProcfsProcessTable(proc.string(), false).holders({held.string()}, {});
    const FileHolder* h = find(scan.result, 999999999);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->holds, std::vector<std::string>{held.string()});
    EXPECT_EQ(h->name, "kw-fake");
    EXPECT_EQ(h->uid, ::getuid());
    EXPECT_EQ(scan.result.unreadable, 0);
}

// A table of many processes is shared among workers; what they find together is what one finds
// alone: every holder once, in the order of the listing, and every process of another user counted.
TEST(ProcfsProcessTableTest, shouldFindTheSameWithManyWorkersAsWithOne)
{
    const fs::path proc = TestEnvironment::freshFolder("proc");
    const fs::path files = TestEnvironment::freshFolder("files");
    const fs::path held = file(files / "held.txt");
    const fs::path other = file(files / "other.txt");
    const std::string uid = std::to_string(::getuid());
    const std::string otherUid = std::to_string(::getuid() + 1);
    int othersUsers = 0;
    for (int pid = 100000; pid < 100400; ++pid) {
        const fs::path p = proc / std::to_string(pid);
        fs::create_directories(p);
        file(p / "maps", "");
        // One name for all: only the listing can order them.
        file(p / "comm", "kw-same\n");
        fs::create_symlink("/", p / "cwd");
        if (pid % 11 == 0) {
            // Another user's: its descriptors can't be listed.
            file(p / "status", "Name:\tkw-same\nUid:\t" + otherUid + "\t0\t0\t0\n");
            ++othersUsers;
            continue;
        }
        file(p / "status", "Name:\tkw-same\nUid:\t" + uid + "\t0\t0\t0\n");
        fs::create_directories(p / "fd");
        fs::create_symlink(pid % 7 == 0 ? held : other, p / "fd" / "3");
    }
    std::vector<qint32> listed;
    for (const auto& e : fs::directory_iterator(proc)) {
        const qint32 pid = std::stoi(e.path().filename().string());
        if (pid % 7 == 0 && pid % 11 != 0) listed.push_back(pid);
    }

    for (const size_t workers : {size_t(1), size_t(4)}) {
        SCOPED_TRACE(workers);
        const auto scan = ProcfsProcessTable(proc.string(), false, workers).holders({held.string()}, {});
        std::vector<qint32> found;
        for (const auto& h : scan.result.holders)
            found.push_back(h.pid);
        EXPECT_EQ(found, listed);
        EXPECT_EQ(scan.result.unreadable, othersUsers);
    }
}

// A holder is named after the desktop entry of its application, read again when one is added.
TEST(ProcfsProcessTableTest, shouldNameAHolderAfterItsApplicationsEntry)
{
    const fs::path dir = TestEnvironment::freshFolder("named");
    const fs::path open = file(dir / "notes.txt");
    const fs::path mapped = file(dir / "lib.bin");
    Holder holder(open, dir, mapped, "kw-notes");
    ProcfsProcessTable table;
    auto holderOf = [&](ProcfsProcessTable& t) {
        const auto scan = t.holders({open.string()}, {});
        const auto it = std::find_if(scan.result.holders.begin(), scan.result.holders.end(),
                                     [&](const FileHolder& h) { return h.pid == holder.pid; });
        return it == scan.result.holders.end() ? FileHolder{} : *it;
    };
    EXPECT_EQ(holderOf(table).appName, "");
    EXPECT_EQ(holderOf(table).name, "kw-notes");

    const fs::path apps = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
    fs::create_directories(apps);
    std::ofstream(apps / "org.example.Notes.desktop") << "[Desktop Entry]\nType=Application\nName=Example "
                                                         "Notes\nIcon=org.example.Notes\nExec=kw-notes %F\n";
    // The folder changed: the entries are read again.
    const FileHolder named = holderOf(table);
    EXPECT_EQ(named.appName, "Example Notes");
    EXPECT_EQ(named.icon, "org.example.Notes");
    EXPECT_EQ(named.name, "kw-notes");
    ProcfsProcessTable idsOnly("/proc", false);
    EXPECT_EQ(holderOf(idsOnly).appName, "");
}
