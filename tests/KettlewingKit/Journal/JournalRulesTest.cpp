/*
 * Checks the rules that turn raw file events into journal entries and those that work on the
 * entries afterwards. Events are filtered by path, paired by file id into an old and a new path,
 * and given a kind by where the two paths lie. Later rules plan an undo, find a free name, prune,
 * search and shorten paths for display. The rules get the home folder, the time and the test for
 * existing files as arguments, so the cases run on invented paths without touching the disk.
 */
#include "KettlewingKit/Journal/JournalRules.h"

#include <gtest/gtest.h>
#include <set>

using namespace JournalRules;
using Kind = JournalEntry::Kind;

namespace {

const JournalPlaces ann = JournalPlaces::withHome("/Users/ann");
// The freedesktop layout: the Trash sits inside a hidden folder.
const JournalPlaces linuxHome{"/home/ann", "/home/ann/.local/share/Trash/files"};

// One row of the path table. A row that leaves out the places gets the /Users/ann layout, so just
// the freedesktop rows name theirs. The name becomes part of the test's name and has to be unique,
// made of letters, digits or underscores.
struct IgnoredCase {
    const char* name;
    std::string path;
    bool ignored;
    JournalPlaces places = ann;
};

class Ignored : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(Ignored, decidesWhetherPathIsJournalled)
{
    EXPECT_EQ(ignored(GetParam().path, GetParam().places), GetParam().ignored) << GetParam().path;
}

// Several rows come in near pairs that mark where a rule ends. /Users/annex shares the letters of
// the home but isn't inside it, so the prefix must end at a slash. Library counts in that exact
// case, while the .PART ending matches in upper case too; archive.part1.rar stays because its
// ending is .rar. The Trash is exempt from the hidden-folder rule, but hidden items in it are not,
// and with the freedesktop places neither is the info folder beside it nor a .Trash in the home. A
// lone \xe9 or a cut-off \xc3 is not valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Paths, Ignored,
    ::testing::Values(
        IgnoredCase{"homeItself", "/Users/ann", true}, IgnoredCase{"homeWithSlash", "/Users/ann/", true},
        IgnoredCase{"otherHomeWithSamePrefix", "/Users/annex/x.txt", true},
        IgnoredCase{"library", "/Users/ann/Library/Preferences/x.plist", true},
        IgnoredCase{"lowerCaseLibrary", "/Users/ann/library/x", false},
        IgnoredCase{"trashItem", "/Users/ann/.Trash/report.pdf", false},
        IgnoredCase{"hiddenTopFolder", "/Users/ann/.config/x", true},
        IgnoredCase{"hiddenInner", "/Users/ann/Documents/.git/HEAD", true},
        IgnoredCase{"hiddenInTrash", "/Users/ann/.Trash/.DS_Store", true},
        IgnoredCase{"download", "/Users/ann/Downloads/setup.dmg.download", true},
        IgnoredCase{"partUpperCase", "/Users/ann/Downloads/Movie.PART", true},
        IgnoredCase{"safeSaveInName", "/Users/ann/Documents/report.sb-12ab-XY", true},
        IgnoredCase{"officeLock", "/Users/ann/Documents/~$Budget.xlsx", true},
        IgnoredCase{"nsird", "/Users/ann/Documents/NSIRD_Notes_x", true},
        IgnoredCase{"savingTop", "/Users/ann/(A Document Being Saved By X)", true},
        IgnoredCase{"multiPartArchive", "/Users/ann/Documents/archive.part1.rar", false},
        IgnoredCase{"plainFile", "/Users/ann/Documents/a.txt", false},
        IgnoredCase{"editorBackup", "/Users/ann/Documents/a.txt~", true},
        IgnoredCase{"editorAutosave", "/Users/ann/Documents/#a.txt#", true},
        IgnoredCase{"notUtf8", "/Users/ann/Documents/caf\xe9.txt", true},
        IgnoredCase{"utf8", "/Users/ann/Documents/caf\xc3\xa9.txt", false},
        IgnoredCase{"truncatedUtf8", "/Users/ann/Documents/a\xc3", true},
        IgnoredCase{"freedesktopTrashItem", "/home/ann/.local/share/Trash/files/a.txt", false, linuxHome},
        IgnoredCase{"freedesktopTrashHidden", "/home/ann/.local/share/Trash/files/.x", true, linuxHome},
        IgnoredCase{"freedesktopTrashInfo", "/home/ann/.local/share/Trash/info/a.txt.trashinfo", true,
                    linuxHome},
        IgnoredCase{"dotTrashNotTheTrash", "/home/ann/.Trash/a.txt", true, linuxHome}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JournalRules, classifiesChanges)
{
    // The same parent folder with another name makes a rename, and another parent makes a move.
    EXPECT_EQ(kind("/Users/ann/Documents/a.txt", "/Users/ann/Documents/b.txt", ann), Kind::renamed);
    EXPECT_EQ(kind("/Users/ann/Documents/a.txt", "/Users/ann/Desktop/a.txt", ann), Kind::moved);
    // The parent differs here as well, so the Trash has to be considered before the plain move,
    // and likewise for restoring below.
    EXPECT_EQ(kind("/Users/ann/Documents/a.txt", "/Users/ann/.Trash/a.txt", ann), Kind::trashed);
    EXPECT_EQ(kind("/Users/ann/.Trash/a.txt", "/Users/ann/Desktop/a.txt", ann), Kind::restored);
    EXPECT_EQ(kind("/Users/ann/.Trash/a.txt", "/Users/ann/.Trash/a 2.txt", ann), std::nullopt);
    EXPECT_EQ(kind("/home/ann/a", "/home/ann/.local/share/Trash/files/a", linuxHome), Kind::trashed);
}

// Builds one half of a rename: the old path no longer exists, the new one does. Only an existing
// half gets a device and an inode, and the inode is 100 plus the file id, so a test can tell which
// event an entry took it from. Both assignments hang on the one if through the comma.
FSRawEvent ev(std::string path, std::uint64_t id, bool exists, bool renamed = true, bool folder = false)
{
    FSRawEvent e;
    e.path = std::move(path);
    e.fileID = id;
    e.renamed = renamed;
    e.exists = exists;
    e.isFolder = folder;
    if (exists) e.device = 1, e.inode = 100 + id;
    return e;
}

TEST(JournalRules, pairsBothHalvesOfOneBatch)
{
    const auto r =
        pair({ev("/Users/ann/Documents/a.txt", 7, false), ev("/Users/ann/Documents/b.txt", 7, true)}, ann, 5);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_TRUE(r.leftovers.empty());
    const auto& e = r.entries[0];
    EXPECT_EQ(e.kind, Kind::renamed);
    EXPECT_EQ(e.from, "/Users/ann/Documents/a.txt");
    EXPECT_EQ(e.to, "/Users/ann/Documents/b.txt");
    // The third argument of pair becomes the date of the entries.
    EXPECT_EQ(e.date, 5);
    EXPECT_FALSE(e.undone);
    // 100 + 7, so the identity comes from the half that exists.
    EXPECT_EQ(e.inode, 107u);
}

TEST(JournalRules, oldHalfWaitsAsLeftoverForTheNextBatch)
{
    const auto first = pair({ev("/Users/ann/a.txt", 7, false)}, ann, 1);
    EXPECT_TRUE(first.entries.empty());
    ASSERT_EQ(first.leftovers, std::vector<FSRawEvent>{ev("/Users/ann/a.txt", 7, false)});
    // Leftovers are carried over by the caller: they go in front of the new events, and the joined
    // list is paired as if it were one batch.
    auto next = first.leftovers;
    next.push_back(ev("/Users/ann/Desktop/a.txt", 7, true, true, true));
    const auto second = pair(next, ann, 2);
    ASSERT_EQ(second.entries.size(), 1u);
    EXPECT_EQ(second.entries[0].kind, Kind::moved);
    // Only the new half was marked as a folder, and that is enough for the entry.
    EXPECT_TRUE(second.entries[0].isFolder);
}

// An entry needs a missing and an existing half with one file id and two different paths. The
// cases break this one condition at a time, or meet it and fail a later rule, and they separate
// halves that are dropped for good from those that wait for another batch.
TEST(JournalRules, groupsThatCannotPairYieldNothingOrLeftovers)
{
    // All halves exist: nothing at all.
    auto r = pair({ev("/Users/ann/a", 1, true), ev("/Users/ann/b", 1, true)}, ann, 0);
    EXPECT_TRUE(r.entries.empty());
    EXPECT_TRUE(r.leftovers.empty());
    // Same path both halves: the missing half waits.
    r = pair({ev("/Users/ann/a", 2, false), ev("/Users/ann/a", 2, true)}, ann, 0);
    EXPECT_TRUE(r.entries.empty());
    EXPECT_EQ(r.leftovers.size(), 1u);
    // An ignored path on either side: nothing, not even leftovers.
    r = pair({ev("/Users/ann/a", 3, false), ev("/Users/ann/.cache/a", 3, true)}, ann, 0);
    EXPECT_TRUE(r.entries.empty());
    EXPECT_TRUE(r.leftovers.empty());
    // Not renames: never returned.
    r = pair({ev("/Users/ann/a", 4, false, false), ev("/Users/ann/b", 4, true, false)}, ann, 0);
    EXPECT_TRUE(r.entries.empty());
    EXPECT_TRUE(r.leftovers.empty());
    // Both in the Trash: no kind.
    r = pair({ev("/Users/ann/.Trash/a", 5, false), ev("/Users/ann/.Trash/b", 5, true)}, ann, 0);
    EXPECT_TRUE(r.entries.empty());
}

// Id 9 is seen first, although id 3 is the smaller number and has both its halves earlier.
// Grouping in a container sorted by id would swap the two entries.
TEST(JournalRules, pairsGroupsInOrderOfFirstIdentity)
{
    const auto r = pair({ev("/Users/ann/x", 9, false), ev("/Users/ann/a", 3, false),
                         ev("/Users/ann/b", 3, true), ev("/Users/ann/y", 9, true)},
                        ann, 0);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].from, "/Users/ann/x");
    EXPECT_EQ(r.entries[1].from, "/Users/ann/a");
}

// Renaming a to b and then to c leaves two missing halves and one existing. The entry spans the
// first missing path and the existing one, and b does not show up.
TEST(JournalRules, joinsTwoRenamesOfOneItemInOneBatch)
{
    const auto r = pair(
        {ev("/Users/ann/a.txt", 4, false), ev("/Users/ann/b.txt", 4, false), ev("/Users/ann/c.txt", 4, true)},
        ann, 0);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].from, "/Users/ann/a.txt");
    EXPECT_EQ(r.entries[0].to, "/Users/ann/c.txt");
}

// File id 0 means no identity. Two such events may concern unrelated files, so they are neither
// paired nor kept waiting, since no later event could be matched to them.
TEST(JournalRules, neverJoinsEventsWithoutIdentity)
{
    const auto r =
        pair({ev("/Users/ann/a.txt", 0, false), ev("/Users/ann/Desktop/other.txt", 0, true)}, ann, 0);
    EXPECT_TRUE(r.entries.empty());
    EXPECT_TRUE(r.leftovers.empty());
}

TEST(JournalRules, plansUndo)
{
    // The Documents folder is listed itself because the plan also asks whether the folder to
    // return to exists.
    const std::set<std::string> there{"/Users/ann/Desktop/report.pdf", "/Users/ann/Documents",
                                      "/Users/ann/Documents/report.pdf"};
    auto exists = [&](const std::string& p) { return there.count(p) > 0; };
    auto e = JournalEntry::make(0, Kind::moved, "/Users/ann/Documents/report.pdf",
                                "/Users/ann/Desktop/report.pdf", false);
    // The old path is taken again, so the plan aims at a free name beside it and overwrites
    // nothing.
    EXPECT_EQ(undoPlan(e, exists, "/Users/ann"),
              UndoPlan::move("/Users/ann/Desktop/report.pdf", "/Users/ann/Documents/report (restored).pdf"));

    e.to = "/Users/ann/Desktop/gone.pdf";
    EXPECT_EQ(undoPlan(e, exists, "/Users/ann").reason,
              QStringLiteral("gone.pdf isn't at ~/Desktop any more."));

    // Puts the item back in a place that exists, so that the missing parent folder is the only
    // obstacle left.
    e.to = "/Users/ann/Desktop/report.pdf";
    e.from = "/Users/ann/Projects/Old/report.pdf";
    EXPECT_EQ(undoPlan(e, exists, "/Users/ann").reason,
              QStringLiteral("The folder it came from, ~/Projects/Old, is gone."));

    // The old folder is still missing at this point, so the answer shows that the undone mark is
    // looked at before the folder.
    e.undone = true;
    EXPECT_EQ(undoPlan(e, exists, "/Users/ann"), UndoPlan::gone(QStringLiteral("This was undone already.")));

    e = JournalEntry::make(0, Kind::moved, "/Users/ann/top.txt", "/Users/ann/Desktop/report.pdf", false);
    // Everything exists here except the old path, so the item goes straight back under its own
    // name.
    EXPECT_EQ(undoPlan(
                  e, [](const std::string& p) { return p != "/Users/ann/top.txt"; }, "/Users/ann"),
              UndoPlan::move("/Users/ann/Desktop/report.pdf", "/Users/ann/top.txt"));
}

TEST(JournalRules, findsFreeNames)
{
    std::set<std::string> taken{"/Users/ann/Documents/report.pdf",
                                "/Users/ann/Documents/report (restored).pdf", "/Users/ann/Photos",
                                "/Users/ann/a.tar.gz"};
    auto exists = [&](const std::string& p) { return taken.count(p) > 0; };
    // Both the plain and the "(restored)" name are taken, so the counting starts at 2.
    EXPECT_EQ(freeName("/Users/ann/Documents/report.pdf", exists),
              "/Users/ann/Documents/report (restored 2).pdf");
    EXPECT_EQ(freeName("/Users/ann/Photos", exists), "/Users/ann/Photos (restored)");
    // Only the part after the last dot counts as the extension, so the suffix lands between .tar
    // and .gz.
    EXPECT_EQ(freeName("/Users/ann/a.tar.gz", exists), "/Users/ann/a.tar (restored).gz");
    EXPECT_EQ(freeName("/Users/ann/free.txt", exists), "/Users/ann/free.txt");
    // A file system that says everything exists still gives an answer.
    EXPECT_FALSE(freeName("/Users/ann/x", [](const std::string&) { return true; }).empty());
}

TEST(JournalRules, prunesByAgeAndLimit)
{
    const double now = 1e8;
    auto at = [](double d, const char* name) {
        return JournalEntry::make(d, Kind::moved, "/a", name, false);
    };
    // An entry exactly 30 days old, 2592000 seconds, is kept, and one second more drops it.
    auto kept = prune({at(now - 30 * 86400.0, "edge"), at(now - 30 * 86400.0 - 1, "old")}, 30, now, 5000);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].to, "edge");

    std::vector<JournalEntry> many;
    for (int i = 0; i < 6000; ++i)
        many.push_back(at(now - i, "x"));
    // Oldest first now, so pruning has to sort before it cuts. The 6000 entries span under two
    // hours, so age removes none of them and the limit alone leaves now to now - 4999.
    std::reverse(many.begin(), many.end());
    kept = prune(many, 30, now, 5000);
    ASSERT_EQ(kept.size(), 5000u);
    EXPECT_EQ(kept.front().date, now);
    EXPECT_EQ(kept.back().date, now - 4999);

    // Entries with equal dates keep the order they came in, which takes a stable sort.
    kept = prune({at(now, "first"), at(now - 5, "older"), at(now, "second")}, 30, now, 5000);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].to, "first");
    EXPECT_EQ(kept[1].to, "second");
    EXPECT_EQ(kept[2].to, "older");
}

TEST(JournalRules, searchesPathsForEveryWord)
{
    const auto a = JournalEntry::make(0, Kind::moved, "/Users/ann/Desktop/report.pdf",
                                      "/Users/ann/Documents/report.pdf", false);
    const auto b = JournalEntry::make(0, Kind::moved, "/Users/ann/Desktop/notes.txt",
                                      "/Users/ann/Desktop/todo.txt", false);
    // A query of blanks has no words to fail on, so it lets everything through.
    EXPECT_EQ(search({a, b}, QStringLiteral("  ")).size(), 2u);
    // Words are matched one by one and without regard to case: "report pdf" with a space stands in
    // neither path.
    EXPECT_EQ(search({a, b}, QStringLiteral("Report PDF")), std::vector<JournalEntry>{a});
    // A word must occur as written, and "docs" is not a part of "documents", so finding "report"
    // alone isn't enough.
    EXPECT_EQ(search({a, b}, QStringLiteral("docs report")).size(), 0u);
    EXPECT_EQ(search({a, b}, QStringLiteral("documents report")), std::vector<JournalEntry>{a});
    EXPECT_EQ(search({a, b}, QStringLiteral("desktop")).size(), 2u);
}

TEST(JournalRules, writesPathsForPeople)
{
    EXPECT_EQ(abbreviate("/Users/ann", "/Users/ann"), QStringLiteral("~"));
    EXPECT_EQ(abbreviate("/Users/ann/Documents", "/Users/ann"), QStringLiteral("~/Documents"));
    // Shares its first letters with the home but lies outside it, so it stays whole.
    EXPECT_EQ(abbreviate("/Users/annex", "/Users/ann"), QStringLiteral("/Users/annex"));
    EXPECT_EQ(lastComponent("/a/b/"), "b");
    // The parent of a top-level item is the root, not an empty string.
    EXPECT_EQ(parentFolder("/a"), "/");
    EXPECT_EQ(parentFolder("/a/b/c"), "/a/b");
}

} // namespace
