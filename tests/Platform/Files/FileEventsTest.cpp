/*
 * Runs the inotify watch on real folders and checks the events it hands over. The fixture's
 * start() opens the watch on a fresh home and the trash folder; the watch then calls Collector
 * from its own thread, while the test changes files and blocks in waitFor() until the expected
 * event is there. What a test makes before start() is the starting state, and what it changes
 * afterwards must arrive as events.
 */
#include "Platform/Linux/FreedesktopTrash.h"
#include "Platform/Linux/InotifyFileEvents.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "tests/support/TestEnvironment.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Event = FileEvents::Event;
using Kind = Event::Kind;

namespace {

using TestEnvironment::put;

// Collects what the watch hands over, on its thread, and lets the test wait for it.
class Collector {
public:
    // Blocks the watch's thread for as long as `held` is set, so a test can let the system's queue
    // fill up. `waiting` is raised and announced first, which tells the test that the thread has
    // really stopped here.
    void add(std::vector<Event> batch)
    {
        std::unique_lock lock(m_mutex);
        if (held) {
            ++waiting;
            m_changed.notify_all();
        }
        // The wait gives up the mutex while it blocks, so hold(false) can still take it. With
        // `held` unset it passes at once.
        m_gate.wait(lock, [&] { return !held; });
        for (auto& e : batch)
            events.push_back(std::move(e));
        ++batches;
        m_changed.notify_all();
    }
    void status(const FileEvents::Status& s)
    {
        // Keeps the newest status alone, so conditions test values that last, such as `ready` or a
        // count of overflows.
        std::lock_guard lock(m_mutex);
        last = s;
        m_changed.notify_all();
    }
    // Waits up to ten seconds for the condition, checked under the lock.
    template <class F> bool waitFor(F condition)
    {
        // The condition runs with the mutex held: it may call find(), which takes no lock, but
        // calling add(), status() or hold() from it would deadlock. After ten seconds the result
        // is whatever the condition then gives.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return condition(); });
    }
    void hold(bool on)
    {
        std::lock_guard lock(m_mutex);
        held = on;
        m_gate.notify_all();
    }
    // Returns the first match in order of arrival, or null, so tests give each move a path of its
    // own.
    const Event* find(Kind kind, const fs::path& path) const
    {
        for (const auto& e : events)
            if (e.kind == kind && e.path == path) return &e;
        return nullptr;
    }

    std::vector<Event> events;
    FileEvents::Status last;
    int batches = 0;
    int waiting = 0;
    bool held = false;

private:
    std::mutex m_mutex;
    // Two conditions for two directions: this one wakes the waiting test, `m_gate` the watch's
    // thread.
    std::condition_variable m_changed;
    std::condition_variable m_gate;
};

class FileEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(home / "Documents");
        fs::create_directories(home / "Desktop");
        fs::create_directories(home / ".cache" / "deep");
        fs::create_directories(trashFiles);
    }

    // Returns once the watch reports itself ready; a change made earlier could be missed or taken
    // for part of the starting state.
    void start()
    {
        FileEvents::Options options;
        options.roots = {home, trashFiles};
        // Goes by the folder's own name, so `.cache` is skipped while Documents and Desktop are
        // followed.
        options.skipFolder = [](const fs::path& p) { return p.filename().native().front() == '.'; };
        std::string error;
        watch = InotifyFileEvents().watch(
            options, [this](std::vector<Event> b) { got.add(std::move(b)); },
            [this](const FileEvents::Status& s) { got.status(s); }, &error);
        ASSERT_TRUE(watch) << error;
        ASSERT_TRUE(got.waitFor([&] { return got.last.ready; }));
    }

    // Both halves must carry the same cookie, and not 0, which inotify gives to events that belong
    // to no move. The old path must be reported as gone and the new one as there.
    bool sawMove(const fs::path& from, const fs::path& to)
    {
        return got.waitFor([&] {
            const Event* a = got.find(Kind::movedFrom, from);
            const Event* b = got.find(Kind::movedTo, to);
            return a && b && a->cookie == b->cookie && a->cookie != 0 && !a->exists && b->exists;
        });
    }

    fs::path home = TestEnvironment::freshFolder("events-home");
    fs::path trashFiles = FreedesktopTrash().homeTrashFiles();
    Collector got;
    // Declared after `got` and so destroyed before it, since the handlers write to `got` until the
    // watch has ended.
    std::unique_ptr<FileEvents::Watch> watch;
};

TEST_F(FileEventsTest, reportsRenamesAndMovesAsTwoHalvesWithOneCookie)
{
    put(home / "Documents" / "a.txt");
    start();
    struct stat st {};
    ::lstat((home / "Documents" / "a.txt").c_str(), &st);
    // Taken before the moves: a rename within one file system keeps inode and device, so the event
    // on arrival must show the same pair.
    const auto before = LinuxFileOperations().identity(home / "Documents" / "a.txt");
    ASSERT_TRUE(before);

    fs::rename(home / "Documents" / "a.txt", home / "Documents" / "b.txt");
    ASSERT_TRUE(sawMove(home / "Documents" / "a.txt", home / "Documents" / "b.txt"));
    // This move is made by another process, where the one above came from the test itself.
    ASSERT_EQ(std::system(("mv '" + (home / "Documents" / "b.txt").string() + "' '" +
                           (home / "Desktop").string() + "'")
                              .c_str()),
              0);
    ASSERT_TRUE(sawMove(home / "Documents" / "b.txt", home / "Desktop" / "b.txt"));

    const Event* arrived = got.find(Kind::movedTo, home / "Desktop" / "b.txt");
    EXPECT_EQ(arrived->inode, std::uint64_t(st.st_ino));
    // The same device number as the file service gives, so undo can compare the two.
    EXPECT_EQ(arrived->device, before->device);
    EXPECT_FALSE(arrived->isFolder);
}

TEST_F(FileEventsTest, reportsCreationDeletionAndTrash)
{
    start();
    put(home / "Desktop" / "new.txt");
    // Waiting here keeps the file in place until its creation is reported; removed sooner, it
    // could be gone before the watch looks at it.
    ASSERT_TRUE(got.waitFor([&] { return got.find(Kind::created, home / "Desktop" / "new.txt"); }));
    fs::remove(home / "Desktop" / "new.txt");
    ASSERT_TRUE(got.waitFor([&] { return got.find(Kind::deleted, home / "Desktop" / "new.txt"); }));

    put(home / "Documents" / "report.pdf");
    const auto trashed = FreedesktopTrash().moveToTrash(home / "Documents" / "report.pdf");
    ASSERT_TRUE(trashed.ok()) << trashed.error;
    // Both halves can be seen because the trash folder is one of the watched roots.
    EXPECT_TRUE(sawMove(home / "Documents" / "report.pdf", trashed.trashed));
}

TEST_F(FileEventsTest, followsFoldersMovedOrMadeInside)
{
    fs::create_directories(home / "Documents" / "Proj" / "src");
    put(home / "Documents" / "Proj" / "src" / "x.txt");
    start();

    fs::rename(home / "Documents" / "Proj", home / "Desktop" / "Project");
    ASSERT_TRUE(sawMove(home / "Documents" / "Proj", home / "Desktop" / "Project"));
    EXPECT_TRUE(got.find(Kind::movedTo, home / "Desktop" / "Project")->isFolder);
    // An inotify watch stays with the folder when it is renamed and reports bare file names, so
    // this passes only if the watch now builds paths from "Project" and no longer from "Proj".
    fs::rename(home / "Desktop" / "Project" / "src" / "x.txt",
               home / "Desktop" / "Project" / "src" / "y.txt");
    ASSERT_TRUE(sawMove(home / "Desktop" / "Project" / "src" / "x.txt",
                        home / "Desktop" / "Project" / "src" / "y.txt"));

    // A folder made after the start, with a file moved into it.
    fs::create_directories(home / "Desktop" / "Later");
    ASSERT_TRUE(got.waitFor([&] { return got.find(Kind::created, home / "Desktop" / "Later"); }));
    put(home / "Desktop" / "z.txt");
    fs::rename(home / "Desktop" / "z.txt", home / "Desktop" / "Later" / "z.txt");
    ASSERT_TRUE(sawMove(home / "Desktop" / "z.txt", home / "Desktop" / "Later" / "z.txt"));

    // A folder from outside the watched places is walked when it comes in.
    fs::create_directories(home / ".cache" / "deep" / "Inner");
    fs::rename(home / ".cache" / "deep", home / "Documents" / "deep");
    // sawMove() would time out here: the folder leaves `.cache`, which is not watched, so there is
    // no first half.
    ASSERT_TRUE(got.waitFor([&] { return got.find(Kind::movedTo, home / "Documents" / "deep"); }));
    put(home / "Documents" / "deep" / "Inner" / "a");
    fs::rename(home / "Documents" / "deep" / "Inner" / "a", home / "Documents" / "deep" / "Inner" / "b");
    ASSERT_TRUE(
        sawMove(home / "Documents" / "deep" / "Inner" / "a", home / "Documents" / "deep" / "Inner" / "b"));
}

TEST_F(FileEventsTest, leavesHiddenFoldersUnwatched)
{
    start();
    put(home / ".cache" / "deep" / "a");
    fs::rename(home / ".cache" / "deep" / "a", home / ".cache" / "deep" / "b");
    // An absence can't be waited for. The marker is made last, so once it has arrived, events from
    // the hidden folder would have arrived too.
    put(home / "Desktop" / "marker");
    ASSERT_TRUE(got.waitFor([&] { return got.find(Kind::created, home / "Desktop" / "marker"); }));
    for (const auto& e : got.events)
        EXPECT_EQ(e.path.native().find("/.cache/deep/"), std::string::npos) << e.path;
}

TEST_F(FileEventsTest, walksAgainAfterTheSystemDropsEvents)
{
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    // Stays as it is if the file can't be opened.
    long limit = 16384;
    limitFile >> limit;
    ASSERT_LT(limit, 200000) << "the queue is too long to fill in a test";
    fs::create_directories(home / "Documents" / "many");
    start();

    // Hold the watch's thread in its handler while the queue fills past its end.
    got.hold(true);
    // One event is enough to bring the watch's thread into add(), where it stops.
    put(home / "Desktop" / "first");
    ASSERT_TRUE(got.waitFor([&] { return got.waiting > 0; }));
    // Each new file queues at least its creation. With a limit of 16384 this makes 16485 files,
    // more than the queue can hold while nobody reads it.
    for (long i = 0; i <= limit + 100; ++i)
        put(home / "Documents" / "many" / std::to_string(i));
    got.hold(false);
    ASSERT_TRUE(got.waitFor([&] { return got.last.overflows >= 1; }));
    // More than the two roots, so the subfolders are being watched again as well.
    EXPECT_GT(got.last.folders, 2u);

    // Watching goes on after the new walk.
    fs::rename(home / "Documents" / "many" / "1", home / "Documents" / "many" / "one");
    EXPECT_TRUE(sawMove(home / "Documents" / "many" / "1", home / "Documents" / "many" / "one"));
}

TEST_F(FileEventsTest, keepsDeliveringUnderASteadyStreamOfChanges)
{
    start();
    put(home / "Documents" / "f0");
    std::atomic<bool> stop{false};
    std::thread renamer([&] {
        for (int i = 0; !stop; ++i)
            fs::rename(home / "Documents" / ("f" + std::to_string(i)),
                       home / "Documents" / ("f" + std::to_string(i + 1)));
    });
    // Batches keep coming while the changes do, not only once they stop.
    const bool delivered = got.waitFor([&] { return got.batches >= 3; });
    stop = true;
    renamer.join();
    EXPECT_TRUE(delivered);
}

TEST_F(FileEventsTest, saysWhichFoldersItCannotWatch)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    fs::create_directories(home / "Documents" / "locked" / "inner");
    ::chmod((home / "Documents" / "locked").c_str(), 0);
    start();
    ::chmod((home / "Documents" / "locked").c_str(), 0755);
    // `inner` can't be reached through its locked parent, so the count is 1 and not 2.
    EXPECT_EQ(got.last.unreadable, 1u);
    EXPECT_EQ(got.last.firstUnreadable, home / "Documents" / "locked");
}

TEST_F(FileEventsTest, stopsWhenDropped)
{
    start();
    watch.reset();
    put(home / "Desktop" / "after");
    fs::rename(home / "Desktop" / "after", home / "Desktop" / "later");
    // Nothing runs any more: the handlers may not be called after the reset.
    EXPECT_EQ(got.find(Kind::movedTo, home / "Desktop" / "later"), nullptr);
}

} // namespace
