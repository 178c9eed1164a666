#include "KettlewingKit/Rename/Renamer.h"
#include "Platform/Fake/FaultyFileOperations.h"
#include "Platform/FileRenameDisk.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "tests/support/TestEnvironment.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Op = FaultyFileOperations::Op;

namespace {
// Every name in the folder with its content.
std::map<std::string, std::string> contents(const fs::path& dir)
{
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        out[e.path().filename().native()] = std::string{std::istreambuf_iterator<char>(in), {}};
    }
    return out;
}

class RenameMovesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const auto& [name, text] : before)
            put(name, text);
    }

    void put(const std::string& name, const std::string& text)
    {
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    std::vector<RenameItem> items(std::initializer_list<const char*> names)
    {
        std::vector<RenameItem> out;
        for (const char* n : names)
            out.push_back(*RenameItem::load(dir / n));
        return out;
    }

    // The rows of a preview of these items.
    std::vector<RenameRow> rows(const std::vector<RenameItem>& list, const RenameOptions& o)
    {
        auto p = Renamer::preview(list, o, [&](const std::string& path) { return disk.exists(path); });
        EXPECT_FALSE(p.error);
        return p.rows;
    }

    std::vector<RenameRow> prefixed(std::initializer_list<const char*> names)
    {
        RenameOptions o;
        o.replace = "new-{name}";
        return rows(items(names), o); // "new-a.txt", ...
    }

    bool journalEmpty() const { return fs::is_empty(journal) || !fs::exists(journal); }

    fs::path dir = TestEnvironment::freshFolder("batch");
    fs::path journal = TestEnvironment::freshFolder("journal");
    std::map<std::string, std::string> before{{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}};
    std::shared_ptr<FaultyFileOperations> ops =
        std::make_shared<FaultyFileOperations>(std::make_shared<LinuxFileOperations>());
    FileRenameDisk disk{ops, journal};
};
} // namespace

TEST_F(RenameMovesTest, shouldReadAFolderOnceAndAnswerAsAskingEachNameWould)
{
    std::vector<RenameItem> list;
    for (int i = 0; i < int(Renamer::listedDiskChecks) + 16; ++i) {
        const std::string name = "f" + std::to_string(i);
        put(name, name);
        list.push_back(*RenameItem::load(dir / name));
    }
    put("g5", "file");
    fs::create_symlink("nowhere", dir / "g10");
    fs::create_directory(dir / "g15");
    put("G20", "other case");

    // A name that is there, one that isn't, the file itself, a link to nothing, a folder, a
    // name that differs in case only.
    const std::vector<std::string_view> names{"g5", "g6", "a.txt", "g10", "g15", "g20", "G20", "a.txt"};
    const auto answer = ops->takenIn(dir, names);
    if (!answer) GTEST_SKIP() << "this file system is asked one name at a time";
    std::vector<char> each;
    for (const auto name : names)
        each.push_back(ops->identity(dir / name).has_value() ? 1 : 0);
    EXPECT_EQ(*answer, each);
    EXPECT_EQ(*answer, (std::vector<char>{1, 0, 1, 1, 1, 0, 1, 1}));
    EXPECT_FALSE(ops->takenIn(dir, {"g5", "x/y"})) << "a name with a slash is a path";

    RenameOptions o;
    o.regex = true;
    o.find = "^f";
    o.replace = "g";
    const auto read = Renamer::preview(list, o, disk);
    const auto asked = Renamer::preview(list, o, [&](const std::string& path) { return disk.exists(path); });
    ASSERT_FALSE(read.error);
    EXPECT_EQ(read.rows, asked.rows);
    for (int i : {5, 10, 15})
        EXPECT_EQ(read.rows[size_t(i)].status, RenameRow::Status::problem) << i;
    EXPECT_EQ(read.rows[20].status, RenameRow::Status::rename);
    EXPECT_EQ(read.rows[21].status, RenameRow::Status::rename);
}

TEST_F(RenameMovesTest, shouldAskEachNameInAFolderOfFarMoreEntries)
{
    for (int i = 0; i < 1100; ++i)
        put("x" + std::to_string(i), "");
    EXPECT_FALSE(ops->takenIn(dir, {"x1", "y"}));
}

TEST_F(RenameMovesTest, shouldSwapTwoNamesAndLeaveNoTemporaryName)
{
    const auto list = items({"a.txt", "b.txt"});
    std::vector<RenameRow> swap{{list[0], "b.txt", RenameRow::Status::rename, {}},
                                {list[1], "a.txt", RenameRow::Status::rename, {}}};
    const auto out = Renamer::apply(swap, disk);
    ASSERT_FALSE(out.error) << out.error->description().toStdString();
    EXPECT_EQ(contents(dir),
              (std::map<std::string, std::string>{{"a.txt", "B"}, {"b.txt", "A"}, {"c.txt", "C"}}));
    ASSERT_EQ(out.moves.size(), 2u);
    EXPECT_EQ(out.moves[0].from, (dir / "a.txt").native());
    EXPECT_EQ(out.moves[0].to, (dir / "b.txt").native());
    EXPECT_TRUE(out.moves[0].identity);
    EXPECT_TRUE(journalEmpty());
}

TEST_F(RenameMovesTest, shouldUseOneTokenPerBatchForItsTemporaryNames)
{
    const auto out = Renamer::apply(prefixed({"a.txt", "b.txt"}), disk);
    ASSERT_FALSE(out.error);
    ASSERT_GE(ops->calls.size(), 4u);
    const std::string first = ops->calls[1].to.filename().native(),
                      second = ops->calls[2].to.filename().native();
    ASSERT_EQ(first.size(), std::string(".kwrename-3F2A9C1B-0").size()) << first;
    EXPECT_EQ(first.rfind(".kwrename-", 0), 0u);
    EXPECT_EQ(first.substr(0, 19), second.substr(0, 19));
    EXPECT_EQ(first.back(), '0');
    EXPECT_EQ(second.back(), '1');
    for (char c : first.substr(10, 8))
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << first;

    ops->calls.clear();
    ASSERT_FALSE(Renamer::undo(out.moves, disk).error);
    EXPECT_NE(ops->calls[1].to.filename().native().substr(0, 19), first.substr(0, 19));
    EXPECT_EQ(contents(dir), before);
}

TEST_F(RenameMovesTest, shouldRenameNothingWhenATargetAppearsAfterThePreview)
{
    const auto planned = prefixed({"a.txt", "b.txt", "c.txt"});
    put("new-c.txt", "someone else's");
    const auto out = Renamer::apply(planned, disk);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->description(), "new-c.txt appeared while renaming.");
    EXPECT_TRUE(out.moves.empty());
    auto expected = before;
    expected["new-c.txt"] = "someone else's";
    EXPECT_EQ(contents(dir), expected);
    EXPECT_TRUE(journalEmpty());
}

TEST_F(RenameMovesTest, shouldStopAtAProblemItemStandingInTheWay)
{
    const auto list = items({"a.txt", "b.txt"});
    std::vector<RenameRow> planned{
        {list[0], "b.txt", RenameRow::Status::rename, {}},
        {list[1], "b.txt", RenameRow::Status::problem, "Another item would get this name"}};
    const auto out = Renamer::apply(planned, disk);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->description(), "b.txt appeared while renaming.");
    EXPECT_EQ(contents(dir), before);
}

TEST_F(RenameMovesTest, shouldTouchNothingWithoutARowToRename)
{
    const auto list = items({"a.txt", "b.txt", "c.txt"});
    std::vector<RenameRow> planned{{list[0], "x", RenameRow::Status::problem, "x"},
                                   {list[1], "b.txt", RenameRow::Status::unchanged, {}},
                                   {list[2], "c.txt", RenameRow::Status::skipped, {}}};
    const auto out = Renamer::apply(planned, disk);
    EXPECT_FALSE(out.error);
    EXPECT_TRUE(out.moves.empty());
    EXPECT_TRUE(ops->calls.empty());
}

// Every step of a batch of three fails in turn: the journal write, the three moves to hidden
// names and the three moves to the new names. Each time everything is back as it was.
class RenameStepFailureTest : public RenameMovesTest, public ::testing::WithParamInterface<int> {};

TEST_P(RenameStepFailureTest, shouldRollBackEverything)
{
    const int step = GetParam();
    if (step == 0)
        ops->failCall(Op::write, 1);
    else
        ops->failCall(Op::move, step);
    const auto out = Renamer::apply(prefixed({"a.txt", "b.txt", "c.txt"}), disk);
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->description().startsWith("Nothing was renamed: "));
    EXPECT_TRUE(out.error->description().endsWith("Injected failure.")) << out.error->text.toStdString();
    EXPECT_EQ(contents(dir), before);
    EXPECT_TRUE(journalEmpty());
}

INSTANTIATE_TEST_SUITE_P(EachStep, RenameStepFailureTest, ::testing::Range(0, 7));

TEST_F(RenameMovesTest, shouldKeepTheJournalAndSayWhereAnItemIsWhenItCantBePutBack)
{
    // The second move to a new name fails, and then so do both ways out of a.txt's hidden name.
    int moves = 0;
    ops->fault = [&](const FaultyFileOperations::Call& c) -> std::optional<FileOperations::Outcome> {
        if (c.op != Op::move) return std::nullopt;
        if (++moves == 4) return FileOperations::Outcome{FileOperations::Error::other, "Injected failure."};
        const bool fromHidden = c.from.filename().native().rfind(".kwrename-", 0) == 0;
        if (moves > 4 && fromHidden && (c.to == dir / "a.txt" || c.to == dir / "new-a.txt"))
            return FileOperations::Outcome{FileOperations::Error::notAllowed, "Not allowed."};
        return std::nullopt;
    };
    const auto out = Renamer::apply(prefixed({"a.txt", "b.txt"}), disk);
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->text.startsWith(
        "Nothing was renamed: Injected failure.\nThese items couldn't be put back"))
        << out.error->text.toStdString();
    EXPECT_TRUE(out.error->text.contains(".kwrename-")) << out.error->text.toStdString();
    EXPECT_FALSE(journalEmpty());

    // The next start, with the disk working again, takes it home.
    ops->fault = nullptr;
    const auto recovery = Renamer::recover(disk);
    ASSERT_EQ(recovery.putBack.size(), 1u);
    EXPECT_EQ(recovery.putBack[0].to, (dir / "a.txt").native());
    EXPECT_TRUE(recovery.message().contains((dir / "a.txt").c_str())) << recovery.message().toStdString();
    EXPECT_EQ(contents(dir), before);
    EXPECT_TRUE(journalEmpty());
}

TEST_F(RenameMovesTest, shouldUndoAndRefuseAnUndoOfAFileThatIsGoneOrAnother)
{
    auto out = Renamer::apply(prefixed({"a.txt", "b.txt"}), disk);
    ASSERT_FALSE(out.error);

    fs::remove(dir / "new-b.txt");
    auto refused = Renamer::undo(out.moves, disk);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->description(),
              "new-b.txt isn't where Glenrow left it, so nothing was put back.");
    EXPECT_TRUE(fs::exists(dir / "new-a.txt"));

    // Another file under the same name is not the one renamed.
    put("new-b.txt", "B again");
    refused = Renamer::undo(out.moves, disk);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->description(),
              "new-b.txt isn't where Glenrow left it, so nothing was put back.");
    EXPECT_TRUE(fs::exists(dir / "new-a.txt"));
}

TEST_F(RenameMovesTest, shouldLeaveEveryItemRenamedWhenAnOldNameWasTakenMeanwhile)
{
    const auto out = Renamer::apply(prefixed({"a.txt", "b.txt"}), disk);
    ASSERT_FALSE(out.error);
    put("b.txt", "new file");
    const auto refused = Renamer::undo(out.moves, disk);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->description(), "b.txt appeared while renaming.");
    EXPECT_EQ(contents(dir),
              (std::map<std::string, std::string>{
                  {"new-a.txt", "A"}, {"new-b.txt", "B"}, {"b.txt", "new file"}, {"c.txt", "C"}}));

    fs::remove(dir / "b.txt");
    const auto undone = Renamer::undo(out.moves, disk);
    ASSERT_FALSE(undone.error);
    EXPECT_EQ(contents(dir), before);
}

// A batch of three killed at each of its steps (the seven moves, then the removal of the
// journal); the next start finishes it when every item had its new name, else puts it back.
class RenameCrashTest : public RenameMovesTest, public ::testing::WithParamInterface<int> {};

TEST_P(RenameCrashTest, shouldBeFinishedOrUndoneAtTheNextStart)
{
    const int step = GetParam();
    const auto planned = prefixed({"a.txt", "b.txt", "c.txt"});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int moves = 0;
        ops->fault = [&](const FaultyFileOperations::Call& c) -> std::optional<FileOperations::Outcome> {
            if ((c.op == Op::move && ++moves == step) || (c.op == Op::remove && step == 7))
                ::kill(::getpid(), SIGKILL);
            return std::nullopt;
        };
        Renamer::apply(planned, disk);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << step;
    ASSERT_FALSE(journalEmpty());

    const auto recovery = Renamer::recover(disk);
    EXPECT_TRUE(journalEmpty());
    EXPECT_TRUE(recovery.elsewhere.empty());
    if (step == 7) {
        ASSERT_EQ(recovery.finished.size(), 1u);
        EXPECT_EQ(recovery.finished[0].size(), 3u);
        EXPECT_EQ(contents(dir), (std::map<std::string, std::string>{
                                     {"new-a.txt", "A"}, {"new-b.txt", "B"}, {"new-c.txt", "C"}}));
        // And it undoes as usual.
        EXPECT_FALSE(Renamer::undo(recovery.finished[0], disk).error);
    } else {
        EXPECT_TRUE(recovery.finished.empty());
        EXPECT_EQ(recovery.putBack.size(), size_t(std::min(step - 1, 3)));
        EXPECT_FALSE(step > 1 && recovery.message().isEmpty());
    }
    EXPECT_EQ(contents(dir), before);
}

INSTANTIATE_TEST_SUITE_P(EachStep, RenameCrashTest, ::testing::Range(1, 8));

// A batch of forty killed at one of its moves, whose record is then cut short (as a disk that
// lost the end of the file leaves it, in the middle of a move): what still reads is settled, the items it no
// longer names stay under their hidden names, the record is kept aside and the start says once which folder
// holds how many of them.
struct DamagedCase {
    const char* name;
    int killedAtMove;  // 1..40 leave for the hidden names, 41..80 go on to the new ones
    int movesLeft;     // the moves the record still holds whole (then a few bytes of the next); -1:
                       // all but the record's last byte
    int hiddenAfter;   // items still under a hidden name once settled
    int putBack;       // items the settled part took home
    int keptNew;       // items the settled part left under their new names
    bool namesAFolder; // what still reads names the folder the hidden items are in
};

class RenameDamagedJournalTest : public RenameMovesTest, public ::testing::WithParamInterface<DamagedCase> {
protected:
    std::vector<fs::path> journalFiles() const
    {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(journal))
            out.push_back(e.path());
        return out;
    }
};

TEST_P(RenameDamagedJournalTest, shouldKeepTheRecordAsideAndSayWhereTheHiddenItemsAre)
{
    const DamagedCase c = GetParam();
    for (const auto& [name, text] : before)
        fs::remove(dir / name);
    std::vector<const char*> names;
    std::vector<std::string> owned;
    for (int i = 0; i < 40; ++i) {
        owned.push_back("photo-" + std::to_string(100 + i) + ".jpg");
        put(owned.back(), owned.back());
    }
    RenameOptions o;
    o.replace = "trip-{name}";
    std::vector<RenameItem> list;
    for (const auto& n : owned)
        list.push_back(*RenameItem::load(dir / n));
    const auto planned = rows(list, o);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int moves = 0;
        ops->fault = [&](const FaultyFileOperations::Call& call) -> std::optional<FileOperations::Outcome> {
            if (call.op == Op::move && ++moves == c.killedAtMove) ::kill(::getpid(), SIGKILL);
            return std::nullopt;
        };
        Renamer::apply(planned, disk);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto files = journalFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().native();
    const std::string token = name.substr(7, 8);
    {
        std::ifstream in(files[0], std::ios::binary);
        std::string record{std::istreambuf_iterator<char>(in), {}};
        size_t cut = record.size() - 1;
        if (c.movesLeft >= 0) {
            cut = record.find("[{") + 2;
            for (int i = 0; i < c.movesLeft; ++i)
                cut = record.find("},{", cut) + 3;
            cut += 10;
        }
        record.resize(cut);
        std::ofstream(files[0], std::ios::binary | std::ios::trunc) << record;
    }
    auto hiddenNow = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir))
            n += e.path().filename().native().rfind(".kwrename-" + token + "-", 0) == 0;
        return n;
    };

    const auto recovery = Renamer::recover(disk);
    EXPECT_EQ(hiddenNow(), c.hiddenAfter);
    EXPECT_EQ(int(recovery.putBack.size()), c.putBack);
    EXPECT_EQ(int(recovery.keptNew.size()), c.keptNew);
    EXPECT_TRUE(recovery.finished.empty())
        << "a batch its record doesn't name whole is never offered for undo";
    // Nothing of the user's is lost: every file is there under one name or another.
    int files40 = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(text.rfind("photo-", 0), 0u) << e.path();
        ++files40;
    }
    EXPECT_EQ(files40, 40);

    // The record is kept aside, never deleted, where no later start reads it again.
    const auto after = journalFiles();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].filename().native().rfind(name + ".damaged-", 0), 0u) << after[0];
    ASSERT_EQ(recovery.damaged.size(), 1u);
    EXPECT_EQ(recovery.damaged[0].keptAs.toStdString(), after[0].native());
    const QString summary = recovery.summary();
    EXPECT_EQ(recovery.damaged[0].nothingRead, !c.namesAFolder);
    if (!c.namesAFolder) {
        EXPECT_TRUE(recovery.damaged[0].hidden.empty());
        EXPECT_TRUE(summary.contains(QString::fromStdString(".kwrename-" + token + "-")))
            << summary.toStdString();
    } else if (c.hiddenAfter > 0) {
        ASSERT_EQ(recovery.damaged[0].hidden.size(), 1u);
        EXPECT_EQ(recovery.damaged[0].hidden[0], std::make_pair(dir.native(), size_t(c.hiddenAfter)));
        EXPECT_TRUE(summary.contains(QString::fromStdString(dir.native()) + " still holds " +
                                     QString::number(c.hiddenAfter) + " items under hidden names"))
            << summary.toStdString();
        EXPECT_TRUE(summary.contains(QString::fromStdString(after[0].native()))) << summary.toStdString();
    }
    EXPECT_TRUE(Renamer::recover(disk).isEmpty()) << "said once";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenameDamagedJournalTest,
    ::testing::Values(
        // 30 items hidden, 10 not yet moved; 20 of the hidden ones still named.
        DamagedCase{"cutInTheFirstPhase", 31, 20, 10, 20, 0, true},
        // Every item left, 5 of them reached their new names; the record names 3 of those five.
        DamagedCase{"cutInTheSecondPhase", 46, 3, 35, 0, 3, true},
        // Cut in its first move: no folder is named, nothing is moved.
        DamagedCase{"cutBeforeItsFirstMove", 21, 0, 20, 0, 0, false},
        // The whole record but its closing brace: every item it names is settled, nothing stays hidden.
        DamagedCase{"cutAtItsLastByte", 26, -1, 0, 25, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A record of a batch of forty killed with thirty items under hidden names that can't be read at
// all: a link (never followed, though it leads to the whole record), a FIFO, one larger than the
// bound. It is kept aside and said once, with the folders it or the caller names and how many
// hidden items each holds; what of it reads is settled.
struct UnreadCase {
    const char* name;
    const char* unread;  // why, as the notice says it
    bool knowsTheFolder; // the caller names the batch's folder
    int hiddenAfter;     // items still under a hidden name once settled
    bool folderLookedIn; // a folder was looked in at all
};

class RenameUnreadJournalTest : public RenameMovesTest, public ::testing::WithParamInterface<UnreadCase> {};

TEST_P(RenameUnreadJournalTest, shouldKeepTheRecordAsideAndSayWhatIsKnownOfTheHiddenItems)
{
    const UnreadCase c = GetParam();
    for (const auto& [name, text] : before)
        fs::remove(dir / name);
    std::vector<RenameItem> list;
    for (int i = 0; i < 40; ++i) {
        const std::string n = "photo-" + std::to_string(100 + i) + ".jpg";
        put(n, n);
        list.push_back(*RenameItem::load(dir / n));
    }
    RenameOptions o;
    o.replace = "trip-{name}";
    const auto planned = rows(list, o);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int moves = 0;
        ops->fault = [&](const FaultyFileOperations::Call& call) -> std::optional<FileOperations::Outcome> {
            if (call.op == Op::move && ++moves == 31) ::kill(::getpid(), SIGKILL);
            return std::nullopt;
        };
        Renamer::apply(planned, disk);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<fs::path> files(fs::directory_iterator(journal), fs::directory_iterator{});
    ASSERT_EQ(files.size(), 1u);
    const fs::path record = files[0];
    const std::string token = record.filename().native().substr(7, 8);
    const fs::path elsewhere = fs::path(TestEnvironment::freshFolder("elsewhere")) / "record.json";
    const bool link = std::string_view(c.name).starts_with("aLink");
    if (link) {
        fs::rename(record, elsewhere);
        fs::create_symlink(elsewhere, record);
    } else if (std::string_view(c.name) == "aFifo") {
        fs::remove(record);
        ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
    } else {
        fs::resize_file(record, (std::uintmax_t(256) << 20) + 1);
    }
    auto hiddenNow = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir))
            n += e.path().filename().native().rfind(".kwrename-" + token + "-", 0) == 0;
        return n;
    };
    ASSERT_EQ(hiddenNow(), 30);

    const std::vector<std::string> known = {c.knowsTheFolder ? dir.native() : std::string()};
    const auto recovery = Renamer::recover(disk, c.knowsTheFolder ? known : std::vector<std::string>{});
    EXPECT_EQ(hiddenNow(), c.hiddenAfter);
    ASSERT_EQ(recovery.damaged.size(), 1u);
    const auto& d = recovery.damaged[0];
    EXPECT_EQ(d.unread, QString::fromLatin1(c.unread));
    EXPECT_EQ(d.path.toStdString(), record.native());
    EXPECT_EQ(d.nothingRead, !c.folderLookedIn);
    if (c.hiddenAfter > 0 && c.folderLookedIn)
        EXPECT_EQ(d.hidden,
                  (std::vector<std::pair<std::string, size_t>>{{dir.native(), size_t(c.hiddenAfter)}}));
    else
        EXPECT_TRUE(d.hidden.empty());
    // Kept aside as it is: a link stays a link, and what it leads to is untouched.
    std::vector<fs::path> after(fs::directory_iterator(journal), fs::directory_iterator{});
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].filename().native().rfind(record.filename().native() + ".damaged-", 0), 0u)
        << after[0];
    EXPECT_EQ(d.keptAs.toStdString(), after[0].native());
    if (link) {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(after[0])));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(elsewhere)));
    }
    const QString summary = recovery.summary();
    EXPECT_TRUE(summary.contains("couldn't be read (" + QString::fromLatin1(c.unread) + ")"))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QString::fromStdString(".kwrename-" + token + "-")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(d.keptAs)) << summary.toStdString();
    if (c.hiddenAfter > 0 && c.folderLookedIn)
        EXPECT_TRUE(
            summary.contains(QString::fromStdString(dir.native()) + " holds 30 items under those names."))
            << summary.toStdString();
    EXPECT_TRUE(Renamer::recover(disk, known).isEmpty()) << "said once";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenameUnreadJournalTest,
    ::testing::Values(UnreadCase{"aLink", "it is a link", true, 30, true},
                      UnreadCase{"aFifo", "it isn't a regular file", true, 30, true},
                      // Nothing names a folder: the notice can only give the hidden names.
                      UnreadCase{"aLinkAndNoFolderKnown", "it is a link", false, 30, false},
                      // Its start reads: the batch it names is put back, nothing stays hidden.
                      UnreadCase{"largerThanTheBound", "it is larger than 256 MiB", false, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenameMovesTest, shouldTellThatAnOrdinaryFolderDoesNotFoldCase)
{
    LinuxFileOperations real;
    EXPECT_FALSE(real.foldsCase(dir));
    EXPECT_TRUE(real.identity(dir / "a.txt"));
    EXPECT_FALSE(real.identity(dir / "gone"));
}
