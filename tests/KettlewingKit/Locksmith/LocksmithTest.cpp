/*
 * Checks how text about Linux processes is turned into a list of who holds a file or folder. The
 * parsers for link targets, maps lines, the uid of a status text and path matching are pinned
 * first, mostly by tables of input and expected result. The later tests build process snapshots in
 * memory and pass them to holders() with the targets, the pids to leave out and the caller's uid,
 * so the input is the same on every machine. The tests share no changing state and can run in any
 * order.
 */
#include "KettlewingKit/Locksmith/Locksmith.h"

#include <gtest/gtest.h>

using Locksmith::Link;
using Locksmith::ProcessSnapshot;

namespace {
constexpr quint32 me = 1000;

// An empty fds still fills fdLinks, which stands for descriptors that were read and found to be
// none. Tests that need unreadable descriptors call reset() on the result instead. A null cwd or
// exe leaves that field as ProcessSnapshot sets it.
ProcessSnapshot process(qint32 pid, const char* comm, std::vector<std::string> fds = {},
                        const char* cwd = nullptr, const char* exe = nullptr, std::optional<quint32> uid = me)
{
    ProcessSnapshot p;
    p.pid = pid;
    p.uid = uid;
    p.comm = comm;
    p.fdLinks = std::move(fds);
    if (cwd) p.cwd = cwd;
    if (exe) p.exe = exe;
    return p;
}
} // namespace

TEST(LocksmithTest, shouldTellWhatALinkNames)
{
    struct Case {
        const char* text;
        Link::Kind kind;
        const char* path;
    };
    // The suffix moves from the path into the kind, so "/home/u/a b (deleted)" gives deleted with
    // "/home/u/a b". A memfd link also starts with a slash, yet must not pass for a file, and its
    // path stays empty.
    const Case cases[] = {
        {"/home/u/a.txt", Link::Kind::file, "/home/u/a.txt"},
        {"/home/u/a b (deleted)", Link::Kind::deleted, "/home/u/a b"},
        {"/memfd:wayland-shm (deleted)", Link::Kind::memfd, ""},
        {"/memfd:", Link::Kind::memfd, ""},
        {"socket:[12345]", Link::Kind::other, ""},
        {"pipe:[678]", Link::Kind::other, ""},
        {"anon_inode:[eventfd]", Link::Kind::other, ""},
        {"", Link::Kind::other, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Link link = Locksmith::classifyLink(c.text);
        EXPECT_EQ(link.kind, c.kind);
        EXPECT_EQ(link.path, c.path);
    }
}

TEST(LocksmithTest, shouldReadTheFileBehindAMapsLine)
{
    struct Case {
        const char* line;
        std::optional<std::string> path;
        bool deleted = false;
    };
    // The path is everything after the inode column, so the padding before it and a final line
    // break are dropped while spaces inside it stay. Bracketed names, memfd regions and lines
    // without a path give nothing.
    const Case cases[] = {
        {"7f1c2a000000-7f1c2a022000 r--p 00000000 08:01 1311032                    "
         "/usr/lib/x86_64-linux-gnu/libc.so.6\n",
         "/usr/lib/x86_64-linux-gnu/libc.so.6"},
        {"7f1c2a000000-7f1c2a022000 r--p 00000000 08:01 42 /home/u/My Photos/a b.jpg",
         "/home/u/My Photos/a b.jpg"},
        {"7f1c2a000000-7f1c2a022000 rw-s 00000000 00:01 99 /home/u/cache.db (deleted)", "/home/u/cache.db",
         true},
        {"7f1c2a000000-7f1c2a022000 rw-s 00000000 00:01 1034 /memfd:pulseaudio (deleted)", std::nullopt},
        {"55d0c8a5e000-55d0c8a7f000 rw-p 00000000 00:00 0                          [heap]", std::nullopt},
        {"7ffd5a3e1000-7ffd5a3e3000 r-xp 00000000 00:00 0                          [vdso]", std::nullopt},
        {"7f1c2a000000-7f1c2a022000 rw-p 00000000 00:00 0 ", std::nullopt},
        {"7f1c2a000000-7f1c2a022000 rw-p 00000000 00:00 0", std::nullopt},
        {"garbage", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto file = Locksmith::mappedFile(c.line);
        // ASSERT ends the test on a mismatch, which makes it certain below that c.path has a value
        // whenever file has one.
        ASSERT_EQ(file.has_value(), c.path.has_value());
        if (!file) continue;
        EXPECT_EQ(file->path, *c.path);
        EXPECT_EQ(file->kind == Link::Kind::deleted, c.deleted);
    }
}

TEST(LocksmithTest, shouldReadTheRealUidOfAStatusText)
{
    // The first of the four numbers is the real uid; the zeros after it would show if another
    // column were read.
    EXPECT_EQ(Locksmith::statusUid("Name:\tbash\nUmask:\t0022\nUid:\t1000\t0\t0\t0\nGid:\t1000\n"), 1000u);
    EXPECT_EQ(Locksmith::statusUid("Uid:\t4294967295\t0\t0\t0\n"), 4294967295u);
    // One above the largest quint32 must give nothing rather than wrap round to 0, which is root's
    // uid.
    EXPECT_EQ(Locksmith::statusUid("Uid:\t4294967296\t0\t0\t0\n"), std::nullopt);
    // The label counts at the start of a line, so the same text inside a process name is not taken
    // for the field.
    EXPECT_EQ(Locksmith::statusUid("Name:\tUid:\t5\n"), std::nullopt);
    EXPECT_EQ(Locksmith::statusUid("Uid:\t12x\t0\n"), std::nullopt);
    EXPECT_EQ(Locksmith::statusUid("Uid:"), std::nullopt);
}

TEST(LocksmithTest, shouldMatchTargetsAndWhatLiesBelowThem)
{
    struct Case {
        const char* path;
        std::vector<std::string> targets;
        bool matches;
    };
    // A target matches itself and whatever follows it after a slash, which is why "/a/bc" is not
    // below "/a/b". Case matters, but composed and decomposed accents are equal. A byte that is
    // not valid UTF-8 still matches itself and is not confused with an accented letter.
    const Case cases[] = {
        {"/a/b", {"/a/b"}, true},
        {"/a/b/c/d.txt", {"/a/b"}, true},
        {"/a/bc", {"/a/b"}, false},
        {"/a/b/c", {"/a/b/"}, true},
        {"/a/bc", {"/a/b/"}, false},
        {"/anything", {"/"}, true},
        {"/a/b", {}, false},
        {"/A/B", {"/a/b"}, false},
        {"/x/caf\xc3\xa9/n", {"/x/cafe\xcc\x81"}, true}, // composed path, decomposed target
        {"/x/cafe\xcc\x81", {"/x/caf\xc3\xa9"}, true},
        {"/x/caf\xff/n", {"/x/caf\xff"}, true},
        {"/x/caf\xff", {"/x/caf\xc3\xa9"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Locksmith::matches(c.path, c.targets), c.matches);
    }
}

TEST(LocksmithTest, shouldListEachHolderWithWhatItHolds)
{
    ProcessSnapshot mapper = process(40, "viewer", {"/t/a.jpg"});
    // Two regions of one file must give one entry. The heap and the library outside /t add
    // nothing.
    mapper.mapsLines = {
        "7f00-7f10 r--p 00000000 08:01 7 /t/big.raw", "7f10-7f20 r--p 00000000 08:01 7 /t/big.raw",
        "7f20-7f30 r--p 00000000 00:00 0 [heap]", "7f30-7f40 r--p 00000000 08:01 8 /usr/lib/x.so"};
    // The repeats of /t/a.txt are split by a socket, so dropping neighbouring duplicates would not
    // be enough. Process 13 touches nothing below /t and must be missing from the result; its
    // working folder "/" lies above the target, not below it.
    const std::vector<ProcessSnapshot> table{
        process(10, "editor", {"/t/a.txt", "/t/a.txt", "socket:[1]", "/t/a.txt", "/elsewhere"}),
        process(11, "shell", {}, "/t/sub"),
        process(12, "tool", {"/t/x (deleted)", "/memfd:t (deleted)"}, "/t", "/t/bin/tool"),
        process(13, "idle", {"/elsewhere"}, "/", "/usr/bin/idle"),
        mapper,
    };
    const auto result = Locksmith::holders(table, {"/t"}, {}, me);
    const std::vector<FileHolder> expected{
        {10, "editor", std::nullopt, me, {"/t/a.txt"}, {}, {}},
        {11, "shell", std::nullopt, me, {"/t/sub (working folder)"}, {}, {}},
        {12,
         "tool",
         "/t/bin/tool",
         me,
         {"/t/x (deleted)", "/t (working folder)", "/t/bin/tool (running from here)"},
         {},
         {}},
        {40, "viewer", std::nullopt, me, {"/t/a.jpg", "/t/big.raw"}, {}, {}},
    };
    EXPECT_EQ(result.holders, expected);
    EXPECT_EQ(result.unreadable, 0);
}

TEST(LocksmithTest, shouldFindAFileWhoseOwnNameEndsLikeADeletedOne)
{
    // Cutting the suffix here would leave "/u/notes", which is not the target, so the full link
    // text has to be compared as well.
    const auto result =
        Locksmith::holders({process(9, "cat", {"/u/notes (deleted)"})}, {"/u/notes (deleted)"}, {}, me);
    ASSERT_EQ(result.holders.size(), 1u);
    EXPECT_EQ(result.holders[0].holds, std::vector<std::string>{"/u/notes (deleted)"});
}

TEST(LocksmithTest, shouldCountOnlyOtherUsersItCannotRead)
{
    ProcessSnapshot hidden = process(20, "daemon", {}, nullptr, nullptr, 0);
    hidden.fdLinks.reset();
    ProcessSnapshot unknown = process(21, "ghost", {}, nullptr, nullptr, std::nullopt);
    unknown.fdLinks.reset();
    ProcessSnapshot mine = process(22, "mine", {}, "/t", "/t/mine");
    mine.fdLinks.reset();
    // Copied after the reset, so this one and zero are just as unreadable as hidden. What keeps
    // them out of the count is the pid: 30 is on the exclusion list, and 0 is skipped.
    ProcessSnapshot excluded = hidden;
    excluded.pid = 30;
    ProcessSnapshot zero = hidden;
    zero.pid = 0;
    for (const auto& targets : {std::vector<std::string>{"/t"}, std::vector<std::string>{}}) {
        const auto result = Locksmith::holders({hidden, unknown, mine, excluded, zero}, targets, {30}, me);
        // The two are hidden, owned by uid 0, and unknown, whose owner could not be told. The
        // user's own process is not counted although its descriptors are missing, and it is still
        // found through its folder. The count stays the same without targets.
        EXPECT_EQ(result.unreadable, 2);
        EXPECT_EQ(result.holders.size(), targets.empty() ? 0u : 1u);
    }
}

TEST(LocksmithTest, shouldSortByNameKeepingTheSystemsOrderForEqualNames)
{
    const std::vector<ProcessSnapshot> table{process(5, "zsh", {"/t/a"}), process(3, "Editor", {"/t/a"}),
                                             process(4, "editor", {"/t/a"}), process(6, "bash", {"/t/a"})};
    const auto result = Locksmith::holders(table, {"/t"}, {}, me);
    std::vector<qint32> order;
    for (const auto& h : result.holders)
        order.push_back(h.pid);
    // Case is ignored: a plain byte comparison would put "Editor" before "bash" and give 3, 6, 4,
    // 5.
    EXPECT_EQ(order, (std::vector<qint32>{6, 3, 4, 5}));
}

TEST(LocksmithTest, shouldNameAProcess)
{
    EXPECT_EQ(Locksmith::name(7, "firefox-esr", "/usr/lib/firefox-esr/firefox-esr"), "firefox-esr");
    // An empty name counts as missing, so the last part of the program path is used. "/" has no
    // last part, which leaves the pid.
    EXPECT_EQ(Locksmith::name(7, std::string(), "/usr/bin/vim"), "vim");
    EXPECT_EQ(Locksmith::name(7, std::nullopt, std::nullopt), "Process 7");
    EXPECT_EQ(Locksmith::name(7, std::nullopt, "/"), "Process 7");
}
