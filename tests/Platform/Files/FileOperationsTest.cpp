/*
 * Runs the Linux file operations on real files in a test folder and checks both what a call
 * reports and what it leaves on disk. A refusal comes back as a result with an error kind and a
 * message, so a test can make several refused calls in a row and reuse the same source file, which
 * a refusal must leave in place. The races are staged by hand: a test records a file's identity,
 * swaps what lies under the name, and then calls. Two tests go beyond plain calls: one forks a
 * child whose fchmod is made to fail, and one wraps the real operations in FaultyFileOperations to
 * fail a chosen call.
 */
#include "Platform/Fake/FaultyFileOperations.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "tests/support/TestEnvironment.h"

#include <cstddef>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Error = FileOperations::Error;

namespace {
using TestEnvironment::put;

// A file that can't be opened reads as an empty string, the same as an empty file, so the tests
// compare against text that isn't empty.
std::string read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// gtest builds a new fixture object for each test, so the folder call and the operations object
// are made anew each time.
class FileOperationsTest : public ::testing::Test {
protected:
    fs::path dir = TestEnvironment::freshFolder("files");
    LinuxFileOperations ops;
};
} // namespace

TEST_F(FileOperationsTest, MoveNeverReplacesATakenName)
{
    put(dir / "a", "first");
    put(dir / "b", "second");
    // Both names are taken, so a plain rename would silently drop "second". The refusal has to
    // leave both files as they were, which the next reads check.
    auto r = ops.moveNoReplace(dir / "a", dir / "b");
    EXPECT_EQ(r.error, Error::exists);
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(read(dir / "a"), "first");
    EXPECT_EQ(read(dir / "b"), "second");

    EXPECT_TRUE(ops.moveNoReplace(dir / "a", dir / "c").ok());
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(read(dir / "c"), "first");
    EXPECT_EQ(ops.moveNoReplace(dir / "gone", dir / "d").error, Error::notFound);
}

TEST_F(FileOperationsTest, ExchangeSwapsTwoItemsInOneStepOrNothing)
{
    put(dir / "new", "resized");
    put(dir / "photo.jpg", "original");
    // After the swap each name holds the other's bytes, so nothing is lost: the replaced photo is
    // still there under the name "new".
    ASSERT_TRUE(ops.exchange(dir / "new", dir / "photo.jpg").ok());
    EXPECT_EQ(read(dir / "photo.jpg"), "resized");
    EXPECT_EQ(read(dir / "new"), "original");
    // Both must be there: a missing side changes nothing.
    EXPECT_EQ(ops.exchange(dir / "gone", dir / "photo.jpg").error, Error::notFound);
    EXPECT_EQ(read(dir / "photo.jpg"), "resized");
    // What can't swap at all says so, so the caller can take another way.
    EXPECT_EQ(FileOperations::unavailable()->exchange(dir / "new", dir / "photo.jpg").error,
              Error::unsupported);
}

TEST_F(FileOperationsTest, MoveRefusesAFolderOverAnEmptyFolder)
{
    fs::create_directory(dir / "x");
    fs::create_directory(dir / "y");
    // The empty target is the telling case: rename(2) puts a folder over an empty folder without
    // complaint, so a move built on it alone would succeed here and "y" would be lost.
    EXPECT_EQ(ops.moveNoReplace(dir / "x", dir / "y").error, Error::exists);
    EXPECT_TRUE(fs::is_directory(dir / "x"));
}

TEST_F(FileOperationsTest, CopyTakesRegularFilesAndFoldersAndNoLinks)
{
    fs::path outside = TestEnvironment::freshFolder("outside");
    put(outside / "secret", "not yours");
    fs::create_directories(dir / "pack" / "inner");
    put(dir / "pack" / "one.png", "png");
    put(dir / "pack" / "inner" / "two.txt", "txt");
    ::chmod((dir / "pack" / "one.png").c_str(), 0640);
    // One link leads to a file and one to a folder, both outside the copied tree. Following either
    // would bring foreign content into the copy. Links inside a folder are left out and the copy
    // still succeeds, unlike a link given as the item itself, which CopyRefusals expects to be
    // refused.
    fs::create_symlink(outside / "secret", dir / "pack" / "link");
    fs::create_directory_symlink(outside, dir / "pack" / "dirlink");
    // The times are set back only after every entry exists, since making an entry in a folder
    // updates that folder's own time. The copy is under the same rule: a folder's time set before
    // its contents were written would no longer be 400 days old when checked.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (const fs::path& p :
         {dir / "pack" / "one.png", dir / "pack" / "inner" / "two.txt", dir / "pack" / "inner", dir / "pack"})
        fs::last_write_time(p, old);

    ASSERT_TRUE(ops.copyNoFollow(dir / "pack", dir / "copy").ok());
    for (const fs::path& p :
         {dir / "copy" / "one.png", dir / "copy" / "inner" / "two.txt", dir / "copy" / "inner", dir / "copy"})
        EXPECT_EQ(fs::last_write_time(p), old) << p << " keeps its time";
    EXPECT_EQ(read(dir / "copy" / "one.png"), "png");
    EXPECT_EQ(read(dir / "copy" / "inner" / "two.txt"), "txt");
    EXPECT_EQ(fs::status(dir / "copy" / "one.png").permissions() & fs::perms::all, fs::perms(0640));
    // symlink_status looks at the name itself. A plain exists would follow a link and report a
    // dangling one as absent, hiding a link that had been copied.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "copy" / "link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "copy" / "dirlink")));
}

TEST_F(FileOperationsTest, CopyRefusals)
{
    fs::path outside = TestEnvironment::freshFolder("outside2");
    put(outside / "secret", "not yours");
    fs::create_symlink(outside / "secret", dir / "link");
    put(dir / "big", std::string(100, 'x'));
    put(dir / "taken", "keep");
    fs::create_directories(dir / "tree");
    put(dir / "tree" / "small", "s");
    put(dir / "tree" / "large", std::string(100, 'x'));

    // Each case is one refused copy. UINTMAX_MAX as the cap is the largest value there is, so size
    // can't be the reason in those rows. "big" has 100 bytes against a cap of 99, one byte too
    // many. In "tree", "small" fits the cap of 10 and "large" doesn't, so the refusal may come
    // after part of the folder was copied, and "t2" must still not remain.
    struct Case {
        const char* what;
        fs::path from, to;
        std::uintmax_t cap;
        Error error;
    } cases[] = {
        {"a link as the item", dir / "link", dir / "l2", UINTMAX_MAX, Error::notAllowed},
        {"a file over the cap", dir / "big", dir / "b2", 99, Error::notAllowed},
        {"a taken destination", dir / "big", dir / "taken", UINTMAX_MAX, Error::exists},
        {"a folder holding a file over the cap", dir / "tree", dir / "t2", 10, Error::notAllowed},
        {"a missing source", dir / "none", dir / "n2", UINTMAX_MAX, Error::notFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = ops.copyNoFollow(c.from, c.to, c.cap);
        EXPECT_EQ(r.error, c.error);
        EXPECT_FALSE(r.message.empty());
    }
    // Nothing half-made is left behind, and the taken file is untouched.
    for (const char* name : {"l2", "b2", "t2", "n2"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / name))) << name;
    EXPECT_EQ(read(dir / "taken"), "keep");
}

// Between the look at an item and its opening another may take its place: the copy reads only
// the very file that was seen, and a FIFO there neither holds it nor is read.
TEST_F(FileOperationsTest, CopyReadsOnlyTheFileThatWasSeen)
{
    put(dir / "seen", "first");
    struct stat seen {};
    ASSERT_EQ(::lstat((dir / "seen").c_str(), &seen), 0);
    // The file is moved aside and not deleted, so its inode stays in use and the file planted next
    // can't be given the same inode number by chance.
    fs::rename(dir / "seen", dir / "kept");

    put(dir / "seen", "planted");
    auto r = LinuxFileOperations::copyFile(dir / "seen", dir / "copy1", seen, UINTMAX_MAX);
    EXPECT_EQ(r.error, Error::notAllowed) << r.message;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "copy1")));

    fs::remove(dir / "seen");
    ASSERT_EQ(::mkfifo((dir / "seen").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer comes. The copy therefore runs on
    // another thread, so that a hang shows as a timeout and not as a test that never ends.
    auto copying = std::async(std::launch::async, [&] {
        return LinuxFileOperations::copyFile(dir / "seen", dir / "copy2", seen, UINTMAX_MAX);
    });
    // The future from std::async waits for its thread when it is destroyed, so returning with the
    // copy still blocked would hang here too. Opening the write end and closing it gives the
    // blocked reader its end of file.
    if (copying.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the blocked open go before failing.
        ::close(::open((dir / "seen").c_str(), O_WRONLY | O_NONBLOCK));
        FAIL() << "the copy waited on the FIFO";
    }
    r = copying.get();
    EXPECT_EQ(r.error, Error::notAllowed) << r.message;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "copy2")));

    // The file that was seen still copies.
    fs::remove(dir / "seen");
    // Renaming keeps the inode, so the name once more leads to the file described by `seen`, and
    // the same record that refused the other two now lets the copy through.
    fs::rename(dir / "kept", dir / "seen");
    ASSERT_TRUE(LinuxFileOperations::copyFile(dir / "seen", dir / "copy3", seen, UINTMAX_MAX).ok());
    EXPECT_EQ(read(dir / "copy3"), "first");
}

TEST_F(FileOperationsTest, AtomicWriteReplacesAPlantedLinkInsteadOfFollowingIt)
{
    fs::path outside = TestEnvironment::freshFolder("outside3");
    put(outside / "victim", "untouched");
    fs::create_symlink(outside / "victim", dir / "journal.json");
    // The link's target holds other text, so writing through the link would show up in "victim".
    // The name must end up as a regular file with mode 0600.
    ASSERT_TRUE(ops.writeAtomically(dir / "journal.json", "{}").ok());
    EXPECT_FALSE(fs::is_symlink(dir / "journal.json"));
    EXPECT_EQ(read(dir / "journal.json"), "{}");
    EXPECT_EQ(read(outside / "victim"), "untouched");
    EXPECT_EQ(fs::status(dir / "journal.json").permissions() & fs::perms::all, fs::perms(0600));
}

// A file system that refuses the mode (as some refuse every chmod): the new file is kept as it
// was written, and the failure says what is missing.
TEST_F(FileOperationsTest, CreateNewKeepsTheFileWrittenWhenItsModeIsRefused)
{
#ifndef __NR_fchmod
    GTEST_SKIP() << "this architecture has no fchmod call to refuse";
#else
    const fs::path script = dir / "untitled.sh";
    // The child sends the result back through this pipe, because objects it changes after the fork
    // aren't seen by the parent.
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit on every path, so it doesn't run the exit handlers or the rest of
    // the test run it inherited. Exit code 2 means the filter couldn't be set; 0 means createNew
    // was called, whatever its result, which goes through the pipe.
    if (child == 0) {
        // fchmod answers EPERM in this process alone.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmod, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        // The program loads the system call number and compares it. For fchmod the jump is 0, so
        // the next instruction returns EPERM; for any other call the jump is 1, which skips to the
        // one that allows it.
        sock_fprog program{sizeof filter / sizeof filter[0], filter};
        // Without no_new_privs the kernel refuses a filter from a process that lacks
        // CAP_SYS_ADMIN, so this has to come first.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ::_exit(2);
        const auto made = LinuxFileOperations().createNew(script, "#!/bin/zsh\n\n", 0755);
        const std::string said = made.ok() ? std::string("made") : made.message;
        [[maybe_unused]] const ssize_t n = ::write(answer[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(answer[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no filter could be set";
    char said[256] = {};
    // The child has ended and the parent's own write end is closed, so if nothing was written this
    // read returns 0 at once instead of blocking. Reading one byte less than the zeroed buffer
    // holds keeps a terminating NUL for the string comparison.
    const ssize_t n = ::read(answer[0], said, sizeof said - 1);
    ::close(answer[0]);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(said, "Couldn't set the permissions of untitled.sh: Operation not permitted");
    EXPECT_EQ(read(script), "#!/bin/zsh\n\n") << "the file already written stays where it is";
#endif
}

TEST_F(FileOperationsTest, CreateNewNeverReplacesAndKeepsTheModeAskedFor)
{
    // The mask shows the two cases apart. 0755 under 027 would become 0750, so the script gets its
    // full mode only if it is set after creation or apart from the mask. The plain file comes out
    // as 0666 less 027, which is 0640. The mask belongs to the whole process, so the old one is
    // put back.
    const mode_t mask = ::umask(027);
    ASSERT_TRUE(ops.createNew(dir / "script.sh", "#!/bin/sh\n", 0755).ok());
    ASSERT_TRUE(ops.createNew(dir / "plain", "text").ok());
    ::umask(mask);
    EXPECT_EQ(read(dir / "script.sh"), "#!/bin/sh\n");
    EXPECT_EQ(fs::status(dir / "script.sh").permissions() & fs::perms::all, fs::perms(0755))
        << "despite the umask";
    EXPECT_EQ(fs::status(dir / "plain").permissions() & fs::perms::all, fs::perms(0640))
        << "without a mode, what the umask leaves";

    put(dir / "taken", "keep");
    const auto taken = ops.createNew(dir / "taken", "new");
    EXPECT_EQ(taken.error, Error::exists);
    EXPECT_EQ(read(dir / "taken"), "keep");

    fs::path outside = TestEnvironment::freshFolder("outside4");
    // The link's target doesn't exist, so an open that followed the link would create "planted"
    // outside the folder.
    fs::create_symlink(outside / "planted", dir / "link");
    EXPECT_EQ(ops.createNew(dir / "link", "new").error, Error::exists) << "a dangling link is something";
    EXPECT_FALSE(fs::exists(outside / "planted"));
    // A missing parent folder is reported and isn't created on the way.
    EXPECT_EQ(ops.createNew(dir / "missing" / "a", "x").error, Error::notFound);
}

TEST_F(FileOperationsTest, FaultsAreInjectedPerCall)
{
    FaultyFileOperations faulty(std::make_shared<LinuxFileOperations>());
    // The count is of move calls and starts at 1: the first passes, the second fails with this
    // message without touching the file, and the third, a retry of the second, passes again. The
    // failed call is still recorded, hence three entries in `calls`.
    faulty.failCall(FaultyFileOperations::Op::move, 2, Error::other, "disk on fire");
    put(dir / "1", "1");
    put(dir / "2", "2");
    EXPECT_TRUE(faulty.moveNoReplace(dir / "1", dir / "1b").ok());
    auto second = faulty.moveNoReplace(dir / "2", dir / "2b");
    EXPECT_EQ(second.message, "disk on fire");
    EXPECT_TRUE(fs::exists(dir / "2"));
    EXPECT_TRUE(faulty.moveNoReplace(dir / "2", dir / "2b").ok());
    EXPECT_EQ(faulty.calls.size(), 3u);
}

// Guarded moves: the undo of a file journal entry moves only the recorded item, only through
// plain folders, and never over anything.
TEST_F(FileOperationsTest, GuardedMoveChecksIdentityLinksAndNeverReplaces)
{
    fs::create_directories(dir / "home" / "Documents");
    fs::create_directories(dir / "home" / "Desktop");
    fs::create_directories(dir / "elsewhere");
    const fs::path home = dir / "home";
    put(home / "Desktop" / "a.txt", "mine");
    const auto id = ops.identity(home / "Desktop" / "a.txt");
    ASSERT_TRUE(id);
    // The guard ties the move to `home` and to the identity taken just now. Every refused call
    // below has to leave the item where it is, because the next case moves the same file.
    const FileOperations::MoveGuard guard{home, home, id};

    // A folder on the way that became a link is refused.
    fs::create_directory_symlink(dir / "elsewhere", home / "Linked");
    auto r = ops.moveGuarded(home / "Desktop" / "a.txt", home / "Linked" / "a.txt", guard);
    EXPECT_EQ(r.error, Error::notAllowed) << r.message;
    EXPECT_TRUE(fs::exists(home / "Desktop" / "a.txt"));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

    // Outside the root, or climbing out of it.
    r = ops.moveGuarded(home / "Desktop" / "a.txt", dir / "elsewhere" / "a.txt", guard);
    EXPECT_EQ(r.error, Error::notAllowed);
    // As text this path begins with `home`, so comparing prefixes would let it through. Its two
    // ".." steps lead from Documents up to `dir`, and the path ends in dir/elsewhere.
    r = ops.moveGuarded(home / "Desktop" / "a.txt", home / "Documents" / ".." / ".." / "elsewhere" / "a.txt",
                        guard);
    EXPECT_EQ(r.error, Error::notAllowed);

    // Never over a taken name.
    put(home / "Documents" / "a.txt", "theirs");
    r = ops.moveGuarded(home / "Desktop" / "a.txt", home / "Documents" / "a.txt", guard);
    EXPECT_EQ(r.error, Error::exists);
    EXPECT_EQ(read(home / "Documents" / "a.txt"), "theirs");

    // Another item now under the recorded name is left alone.
    fs::rename(home / "Desktop" / "a.txt", home / "Desktop" / "moved-away.txt");
    put(home / "Desktop" / "a.txt", "impostor");
    // The recorded file still exists as moved-away.txt, so the new a.txt has another inode. The
    // answer is notFound, not notAllowed: the item that was asked for isn't under that name any
    // more.
    r = ops.moveGuarded(home / "Desktop" / "a.txt", home / "Documents" / "b.txt", guard);
    EXPECT_EQ(r.error, Error::notFound);
    EXPECT_FALSE(fs::exists(home / "Documents" / "b.txt"));

    // A journal entry records no birth time: device and inode are what must match.
    const FileOperations::MoveGuard recorded{home, home, FileOperations::Identity{id->device, id->inode, 0}};
    // The rename kept device and inode, so the item is recognised under its new name, and the 0 in
    // the third place must not count as a mismatch.
    r = ops.moveGuarded(home / "Desktop" / "moved-away.txt", home / "Documents" / "b.txt", recorded);
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(read(home / "Documents" / "b.txt"), "mine");

    // The item itself may be a link: it moves as a link, never followed.
    fs::create_symlink(dir / "elsewhere", home / "Desktop" / "link");
    // The empty braces give no identity, so only the folders and the free name are checked. That
    // the link leads outside `home` doesn't matter, since the link itself is what moves.
    r = ops.moveGuarded(home / "Desktop" / "link", home / "Documents" / "link", {home, home, {}});
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_TRUE(fs::is_symlink(home / "Documents" / "link"));
}
