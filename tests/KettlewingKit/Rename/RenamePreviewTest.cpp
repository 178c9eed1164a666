/*
 * These tests drive the rename preview, from a list of items and a set of options to rows holding
 * a new name, a status and a message. The disk is played by a set of paths and by lambdas, so a
 * verdict depends on what the test lists and not on real files. Small builders make the items and
 * options; two tables of cases check how a name is formed and why one is refused, and the tests
 * after them check whole batches. Those batches show an order of checks that the messages rely on:
 * clashes inside the batch are reported before the disk is asked. Splitting, placeholder values,
 * sorting and the conversion between bytes and text are also tested directly.
 */
#include "KettlewingKit/Rename/NameText.h"
#include "KettlewingKit/Rename/Renamer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <set>

using Status = RenameRow::Status;
using Scope = RenameOptions::Scope;
using TextCase = RenameOptions::TextCase;

namespace {
// The times are constants so that date placeholders have fixed answers. The name is joined to the
// folder as raw bytes, which lets a test pass a name that isn't valid UTF-8.
RenameItem item(const std::string& name, bool folder = false, const std::string& in = "/d")
{
    RenameItem i;
    i.path = in + "/" + name;
    i.isFolder = folder;
    i.modified = 1718445600; // 2024-06-15 10:00 UTC
    i.created = 1704067200;  // 2024-01-01 00:00 UTC
    return i;
}

// Scope, text case, counter and match options stay at their defaults, and the tables lean on
// these: 'o' to '0' turns 'foo' into 'f00' because every match is replaced, and 'IMG' finds 'img'
// because case is ignored.
RenameOptions with(QString find, QString replace, bool regex = false)
{
    RenameOptions o;
    o.find = std::move(find);
    o.replace = std::move(replace);
    o.regex = regex;
    return o;
}

// The disk holds exactly the full paths in onDisk, compared byte by byte even when folds is true.
// A test of a folding disk must therefore list both spellings itself, '/d/a.txt' and '/d/A.txt'.
// The answer to folds is the same for every folder.
Renamer::Preview run(const std::vector<RenameItem>& items, const RenameOptions& o,
                     const std::set<std::string>& onDisk = {}, bool folds = false)
{
    return Renamer::preview(
        items, o, [&](const std::string& p) { return onDisk.count(p) > 0; },
        [folds](const std::string&) { return folds; });
}

// Gives the names in row order and drops the statuses, so a row marked as a problem still shows
// the name it would have had.
std::vector<std::string> names(const Renamer::Preview& p)
{
    std::vector<std::string> out;
    for (const auto& r : p.rows)
        out.push_back(r.newName);
    return out;
}
} // namespace

// One name, one set of options, the new name it gets.
struct NameCase {
    // Becomes the last part of the test's name, so it must be unique within its table and made of
    // letters, digits and underscores, or GoogleTest rejects it.
    const char* behaviour;
    std::string name;
    bool folder;
    RenameOptions options;
    std::string expected;
};

class NewNameTest : public ::testing::TestWithParam<NameCase> {};

// Compares the name alone, not the status, so the table can also hold cases where the name comes
// out as it went in, such as '.bashrc'.
TEST_P(NewNameTest, shouldGiveTheNameOfTheRules)
{
    const auto& c = GetParam();
    const auto p = run({item(c.name, c.folder)}, c.options);
    // ASSERT ends the test here on an error, before a row is looked up. The text after << is
    // evaluated only on failure, when the error is there to be described.
    ASSERT_FALSE(p.error) << p.error->description().toStdString();
    EXPECT_EQ(p.rows.at(0).newName, c.expected);
}

namespace {
// An empty find with a replacement sets the whole part in scope: 'md' on the extension of 'README'
// gives 'README.md'. With both empty, the part keeps its text and only the text case acts on it.
RenameOptions scoped(QString find, QString replace, Scope scope, TextCase tc = TextCase::unchanged)
{
    auto o = with(std::move(find), std::move(replace));
    o.scope = scope;
    o.textCase = tc;
    return o;
}
// Turns off the replacing of later matches, so 'o' to '0' gives 'f0o' from 'foo' instead of 'f00'.
RenameOptions firstOnly(QString find, QString replace)
{
    auto o = with(std::move(find), std::move(replace));
    o.everyMatch = false;
    return o;
}
RenameOptions caseOnly(Scope scope, TextCase tc)
{
    return scoped({}, {}, scope, tc);
}
} // namespace

// A '$1' is a group only in a regex: plain find inserts it as typed, and a backslash quotes it in
// a template. A '$' that arrives through a placeholder is literal too, so '{name}!' on 'pay$5.txt'
// gives 'pay$5!.txt' and not a reference to group 5. An extension that ends up empty takes its dot
// with it. Folders are not split, so 'Photos.2024' is all name, while the file 'Tool.app' has the
// extension 'app'. The bytes \xe9 and \xff are not valid UTF-8 here and must come back untouched.
INSTANTIATE_TEST_SUITE_P(
    Rules, NewNameTest,
    ::testing::Values(
        NameCase{"PlainFindPutsDollarOneLiterally", "banana.txt", false, firstOnly("a", "$1"), "b$1nana.txt"},
        NameCase{"RegexTemplateTakesTheGroup", "a.txt", false, with("(a)", "[$1]", true), "[a].txt"},
        NameCase{"RegexInsertsPlaceholderValuesLiterally", "pay$5.txt", false, with("^.*$", "{name}!", true),
                 "pay$5!.txt"},
        NameCase{"RegexBackslashQuotesTheDollar", "a.txt", false, with("a", "\\$1", true), "$1.txt"},
        NameCase{"RegexGroupPastTheLastIsEmpty", "ab.txt", false, with("(a)", "<$2>", true), "<>b.txt"},
        NameCase{"FirstMatchOnly", "foo", false, firstOnly("o", "0"), "f0o"},
        NameCase{"EveryMatch", "foo", false, with("o", "0"), "f00"},
        NameCase{"MatchIgnoresCaseByDefault", "img_1.jpg", false, with("IMG", "Photo"), "Photo_1.jpg"},
        NameCase{"UnknownPlaceholdersStayAsTyped", "x.txt", false, with({}, "{N}{foo}{n"), "{N}{foo}{n.txt"},
        NameCase{"TokenRunsToTheFirstClosingBrace", "x.txt", false, with({}, "{a{b}c"), "{a{b}c.txt"},
        NameCase{"ExtensionFindEmptiedLeavesNoDot", "a.txt", false, scoped("txt", {}, Scope::ext), "a"},
        NameCase{"ExtensionGainedByANameWithoutOne", "README", false, scoped({}, "md", Scope::ext),
                 "README.md"},
        NameCase{"UpperCaseOfTheNameOnly", "photo.jpg", false, caseOnly(Scope::name, TextCase::upper),
                 "PHOTO.jpg"},
        NameCase{"UpperCaseOfTheWholeName", "photo.jpg", false, caseOnly(Scope::whole, TextCase::upper),
                 "PHOTO.JPG"},
        NameCase{"SentenceCase", "2024 TRIP plan", false, caseOnly(Scope::name, TextCase::sentence),
                 "2024 Trip plan"},
        NameCase{"TitleCase", "hELLO wORLD", false, caseOnly(Scope::name, TextCase::title), "Hello World"},
        NameCase{"LowerCaseWithFullMapping", "STRASSE ÄÖ.TXT", false, caseOnly(Scope::whole, TextCase::lower),
                 "strasse äö.txt"},
        NameCase{"FolderKeepsItsDotsInTheName", "Photos.2024", true, with({}, "{name} old"),
                 "Photos.2024 old"},
        NameCase{"PackageLikeFileHasAnExtension", "Tool.app", false, with({}, "{ext}-{name}"),
                 "app-Tool.app"},
        NameCase{"DotFileHasNoExtension", ".bashrc", false, caseOnly(Scope::ext, TextCase::upper), ".bashrc"},
        NameCase{"LastDotSplits", "archive.tar.gz", false, with({}, "{name}"), "archive.tar.gz"},
        NameCase{"DateOfModification", "a.txt", false, with({}, "{date:yyyy}"), "2024.txt"},
        NameCase{"NonUtf8BytesSurviveACaseChange", "caf\xe9.txt", false,
                 caseOnly(Scope::name, TextCase::upper), "CAF\xe9.txt"},
        NameCase{"NonUtf8BytesSurviveARegex", "x\xff-1.txt", false, with("-(\\d)", "_$1", true),
                 "x\xff_1.txt"}),
    [](const auto& info) { return std::string(info.param.behaviour); });

TEST(RenamerValueTest, shouldFillTheCounterAndNames)
{
    const auto i = item("photo.jpg");
    EXPECT_EQ(Renamer::value("n:3", i, 7), "007");
    // The width counts digits and leaves the sign out: -7 at width 3 is '-007', not '-07'.
    EXPECT_EQ(Renamer::value("n:3", i, -7), "-007");
    // The width is a minimum, so a longer number is never cut.
    EXPECT_EQ(Renamer::value("n:2", i, 123), "123");
    // A width with a space in it, or an empty one, means no padding and not an unknown
    // placeholder; '+2' on the other hand reads as 2.
    EXPECT_EQ(Renamer::value("n: 3", i, 7), "7");
    EXPECT_EQ(Renamer::value("n:", i, 7), "7");
    EXPECT_EQ(Renamer::value("n:+2", i, 7), "07");
    // The lowest qint64 has no positive counterpart in that type, so code that negates the counter
    // to get its digits would overflow here.
    EXPECT_EQ(Renamer::value("n", i, std::numeric_limits<qint64>::min()), "-9223372036854775808");
    // A null value means the placeholder isn't known, which differs from an empty one: 'ext' of a
    // folder is known and gives ''. Names are matched with their case, so 'Name' is unknown while
    // 'name' works.
    EXPECT_EQ(Renamer::value(":3", i, 7), std::nullopt);
    EXPECT_EQ(Renamer::value("name", i, 0), "photo");
    EXPECT_EQ(Renamer::value("ext", i, 0), "jpg");
    EXPECT_EQ(Renamer::value("ext", item("Photos.2024", true), 0), "");
    EXPECT_EQ(Renamer::value("Name", i, 0), std::nullopt);
    EXPECT_EQ(Renamer::value("created:yyyy-MM", i, 0), "2024-01");
}

TEST(RenamerValueTest, shouldCapTheCounterWidthInsteadOfFillingMemory)
{
    // This width is larger than a 64-bit integer can hold. It must still give a padded counter of
    // bounded size, neither a null value nor an unpadded '1'.
    const auto v = Renamer::value("n:999999999999999999999", item("a"), 1);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->size(), Renamer::maxCounterWidth + 1);
    // The capped counter is still longer than a name may be, so the ordinary length check refuses
    // the row and the width needs no error of its own.
    const auto p = run({item("a.txt")}, with({}, "{n:99999999}"));
    EXPECT_EQ(p.rows.at(0).status, Status::problem);
    EXPECT_EQ(p.rows.at(0).message, "The name is too long");
}

// A dot in first place doesn't split, which keeps '.bashrc' whole. The final dot of 'trailing.'
// does split and leaves an empty extension, so the two parts alone don't tell 'trailing.' from
// 'trailing'.
TEST(RenamerSplitTest, shouldSplitAtTheLastDotThatIsNotFirst)
{
    EXPECT_EQ(Renamer::split(item("archive.tar.gz")).base, "archive.tar");
    EXPECT_EQ(Renamer::split(item("archive.tar.gz")).ext, "gz");
    EXPECT_EQ(Renamer::split(item(".bashrc")).base, ".bashrc");
    EXPECT_EQ(Renamer::split(item(".bashrc")).ext, "");
    EXPECT_EQ(Renamer::split(item("Report")).ext, "");
    EXPECT_EQ(Renamer::split(item("trailing.")).base, "trailing");
    EXPECT_EQ(Renamer::split(item("trailing.")).ext, "");
}

// A new name and whether the item was hidden; the reason it can't be used, if any.
struct InvalidCase {
    const char* behaviour;
    // A std::string and not a C string, because one case has a NUL in the middle.
    std::string name;
    // Decides only whether a leading dot is accepted: '.notes' is refused for a visible item,
    // while '.old-notes' is fine for one that was hidden already.
    bool wasHidden;
    const char* reason; // null: fine
};

class InvalidNameTest : public ::testing::TestWithParam<InvalidCase> {};

// A name can break several rules, and the first reason wins. A tab with a no-break space is
// reported as empty, not as holding a control character, so the check for blanks has to come
// first.
TEST_P(InvalidNameTest, shouldGiveTheFirstReason)
{
    const auto& c = GetParam();
    const auto why = Renamer::invalid(c.name, c.wasHidden);
    // The branch for a null reason reads why only in the failure message, which is evaluated when
    // why does hold a value.
    if (!c.reason)
        EXPECT_EQ(why, std::nullopt) << why->toStdString();
    else
        EXPECT_EQ(why, QString::fromUtf8(c.reason));
}

namespace {
// Repeats a whole string and not a char, so a character of several bytes can be repeated; zero or
// less gives an empty string.
std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}
} // namespace

// The length limit is in UTF-8 bytes, not characters. '\xc3\xa9' takes two bytes, so 128 of them
// make 256 and are refused, while 127 and an 'e' make 255 and pass, although both names have 128
// characters. The NUL case passes its length of 3, since the literal would otherwise end at the
// NUL and become plain 'a'. Spaces are allowed at either end as long as something else is in the
// name.
INSTANTIATE_TEST_SUITE_P(
    Rules, InvalidNameTest,
    ::testing::Values(
        InvalidCase{"Blanks", "   ", false, "The name would be empty"},
        InvalidCase{"TabsAndNoBreakSpaces", "\t\xc2\xa0", false, "The name would be empty"},
        InvalidCase{"Slash", "a/b", false, "Names can't contain / or :"},
        InvalidCase{"Colon", "10:30", false, "Names can't contain / or :"},
        InvalidCase{"Nul", std::string("a\0b", 3), false, "Names can't contain control characters"},
        InvalidCase{"LineBreak", "a\nb", false, "Names can't contain control characters"},
        InvalidCase{"DotDot", "..", true, "That name is reserved"},
        InvalidCase{"Dot", ".", true, "That name is reserved"},
        InvalidCase{"DotHidesAVisibleItem", ".notes", false, "A name starting with a dot hides the item"},
        InvalidCase{"DotKeepsAHiddenItemHidden", ".old-notes", true, nullptr},
        InvalidCase{"TooLong", repeat("\xc3\xa9", 128), false, "The name is too long"},
        InvalidCase{"LongestAllowed", repeat("\xc3\xa9", 127) + "e", false, nullptr},
        InvalidCase{"SpacesInsideAreFine", " a b ", false, nullptr}),
    [](const auto& info) { return std::string(info.param.behaviour); });

// An empty replacement must not be taken as a wish to empty the name: with nothing to find either,
// the name stays.
TEST(RenamerPreviewTest, shouldLeaveOrdinaryNamesUnchangedWithoutFindOrReplace)
{
    const auto p = run({item("a.txt"), item("b", true)}, RenameOptions());
    for (const auto& r : p.rows)
        EXPECT_EQ(r.status, Status::unchanged);
}

TEST(RenamerPreviewTest, shouldCountInTheOrderGiven)
{
    // 'b.jpg' comes first in the list and gets 01, so the preview doesn't sort; a caller who wants
    // name order sorts beforehand with inNameOrder.
    const auto p = run({item("b.jpg"), item("a.png")}, with({}, "Trip {n:2}"));
    EXPECT_EQ(names(p), (std::vector<std::string>{"Trip 01.jpg", "Trip 02.png"}));
    EXPECT_EQ(p.rows[0].status, Status::rename);
}

// The numbers run 5, 15, 25. The item '5' uses up the first although its name doesn't change, the
// folder is left out and uses none, so 'x' gets 15 and 'z' gets 25.
TEST(RenamerPreviewTest, shouldNotCountItemsLeftOutButCountUnchangedAndProblemRows)
{
    auto o = with({}, "{n}");
    o.includeFolders = false;
    o.counterStart = 5;
    o.counterStep = 10;
    const auto p = run({item("5"), item("folder", true), item("x"), item("z")}, o);
    ASSERT_EQ(p.rows.size(), 4u);
    EXPECT_EQ(p.rows[0].newName, "5");
    EXPECT_EQ(p.rows[0].status, Status::unchanged);
    EXPECT_EQ(p.rows[1].status, Status::skipped);
    EXPECT_EQ(p.rows[1].newName, "folder");
    EXPECT_EQ(p.rows[2].newName, "15");
    EXPECT_EQ(p.rows[3].newName, "25");
}

TEST(RenamerPreviewTest, shouldNotOverflowTheCounter)
{
    auto o = with({}, "{n}");
    // The first number is one below the largest qint64. Adding 1000 would overflow, so the counter
    // stops at the maximum and stays there for the third item. The last two names are then equal,
    // which is why only the names are compared here.
    o.counterStart = std::numeric_limits<qint64>::max() - 1;
    o.counterStep = 1000;
    const auto p = run({item("a"), item("b"), item("c")}, o);
    EXPECT_EQ(names(p), (std::vector<std::string>{"9223372036854775806", "9223372036854775807",
                                                  "9223372036854775807"}));
}

// The first colon ends the placeholder's name and the second belongs to the format, so it lands in
// the new name. The name is checked after the placeholders are filled in, which is how this one is
// caught.
TEST(RenamerPreviewTest, shouldMarkAColonFromADateFormat)
{
    const auto p = run({item("a.txt")}, with({}, "{date:HH:mm}"));
    EXPECT_EQ(p.rows[0].status, Status::problem);
    EXPECT_EQ(p.rows[0].message, "Names can't contain / or :");
}

// One name writes the accented letter as 'e' and a combining mark, the other as a single
// character. The bytes differ but the text is canonically equal, so there is nothing to rename.
TEST(RenamerPreviewTest, shouldCountCanonicallyEqualNamesAsUnchanged)
{
    const auto p = run({item("cafe\xcc\x81")}, with({}, "caf\xc3\xa9"));
    EXPECT_EQ(p.rows[0].status, Status::unchanged);
}

TEST(RenamerPreviewTest, shouldMarkTwoItemsGivenOneNameOnlyInOneFolder)
{
    // The anchors see the name without its extension, as that is the default scope: 'x' matches
    // and '.txt' is put back afterwards.
    const auto same = with("^[xy]$", "Same", true);
    const auto oneFolder = run({item("x.txt"), item("y.txt")}, same);
    // Both rows are marked, not just the later one, since neither has a better claim to the name.
    EXPECT_EQ(oneFolder.rows[0].message, "Another item would get this name");
    EXPECT_EQ(oneFolder.rows[1].message, "Another item would get this name");

    const auto twoFolders = run({item("x.txt", false, "/d"), item("y.txt", false, "/e")}, same);
    EXPECT_EQ(twoFolders.rows[0].status, Status::rename);
    EXPECT_EQ(twoFolders.rows[1].status, Status::rename);
}

TEST(RenamerPreviewTest, shouldTellNamesThatDifferInCaseApartOnlyWhereTheDiskDoes)
{
    // 'A1.txt' and 'a2.txt' lose their digits: 'A.txt' and 'a.txt'.
    const std::vector<RenameItem> pair{item("A1.txt"), item("a2.txt")};
    const auto strip = with("\\d", "", true);
    // The last argument is the only difference between the two runs: the same pair of names
    // clashes or not depending on whether the folder folds case.
    const auto exact = run(pair, strip, {}, false);
    EXPECT_EQ(exact.rows[0].status, Status::rename);
    EXPECT_EQ(exact.rows[1].status, Status::rename);
    const auto folded = run(pair, strip, {}, true);
    EXPECT_EQ(folded.rows[0].message, "Another item would get this name");
    EXPECT_EQ(folded.rows[1].message, "Another item would get this name");
}

TEST(RenamerPreviewTest, shouldMarkATargetHeldByAnUnchangedItemButKeepThatItem)
{
    // An unchanged item goes on holding its name, so 'other' can't become 'keep'. The path is on
    // the disk as well, yet the message is the one about another item, because the batch is
    // checked before the disk.
    const auto p = run({item("keep.txt"), item("other.txt")}, with("^other$", "keep", true), {"/d/keep.txt"});
    EXPECT_EQ(p.rows[0].status, Status::unchanged);
    EXPECT_EQ(p.rows[1].status, Status::problem);
    EXPECT_EQ(p.rows[1].message, "Another item would get this name");
}

TEST(RenamerPreviewTest, shouldAllowASwapAndACaseChangeOnAFoldingDisk)
{
    // '1' becomes '2' and '2' becomes '1': each frees the other's name.
    auto down = with({}, "{n}");
    // Starting at 2 with a step of -1 gives the first item 2 and the second item 1. Both targets
    // exist on the disk, but they are the old names of rows that are moving away, so they don't
    // count as taken.
    down.counterStart = 2;
    down.counterStep = -1;
    const auto p = run({item("1"), item("2")}, down, {"/d/1", "/d/2"});
    EXPECT_EQ(names(p), (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(p.rows[0].status, Status::rename);
    EXPECT_EQ(p.rows[1].status, Status::rename);

    // On a folding disk 'A.txt' answers for 'a.txt' itself.
    const auto caseChange =
        run({item("a.txt")}, caseOnly(Scope::name, TextCase::upper), {"/d/a.txt", "/d/A.txt"}, true);
    EXPECT_EQ(caseChange.rows[0].status, Status::rename);
}

// The items and paths are those of the case change on a folding disk; only the folding is off.
// 'A.txt' is then a different file and must not be overwritten.
TEST(RenamerPreviewTest, shouldMarkACaseChangeOverAnotherFileOnACaseSensitiveDisk)
{
    const auto p =
        run({item("a.txt")}, caseOnly(Scope::name, TextCase::upper), {"/d/a.txt", "/d/A.txt"}, false);
    EXPECT_EQ(p.rows[0].status, Status::problem);
    EXPECT_EQ(p.rows[0].message, "Something with this name is already there");
}

TEST(RenamerPreviewTest, shouldMarkATargetHeldByASkippedItemOrAnOutsideFile)
{
    auto o = with("^(a|b)$", "c", true);
    o.everyMatch = true;
    // Leaves the folder 'c' out, so it keeps its name without taking part in the batch. The clash
    // is therefore found on the disk and has the disk's message, unlike one with an unchanged
    // item.
    o.includeFolders = false;
    const auto held = run({item("c", true), item("a")}, o, {"/d/c"});
    EXPECT_EQ(held.rows[0].status, Status::skipped);
    EXPECT_EQ(held.rows[1].message, "Something with this name is already there");
}

// A pattern that can't be compiled is a fault of the options and not of one item, so the error is
// set on the preview and no rows are returned. It carries the pattern as typed for the message.
TEST(RenamerPreviewTest, shouldFailAWholePreviewOnABadPattern)
{
    const auto p = run({item("a")}, with("a(", "x", true));
    ASSERT_TRUE(p.error);
    EXPECT_EQ(*p.error, RenameError::badPattern("a("));
    EXPECT_EQ(p.error->description(), "The pattern isn't valid: a(");
    EXPECT_TRUE(p.rows.empty());
}

TEST(RenamerPreviewTest, shouldStopARunawayPattern)
{
    // The nested repeats can divide 40 letters 'a' into groups in 2^39 ways, and the '!' makes '$'
    // fail after each, so a backtracking engine would in effect never finish. The preview must
    // give up with an error and not hang.
    const auto p = run({item(std::string(40, 'a') + "!")}, with("(a+)+$", "x", true));
    ASSERT_TRUE(p.error);
    EXPECT_EQ(p.error->kind, RenameError::Kind::slowPattern);
    EXPECT_TRUE(p.rows.empty());
}

TEST(RenamerPreviewTest, shouldAskTheDiskOnlyForRowsThatPassTheOtherChecks)
{
    int asked = 0;
    // The comma in the lambda counts the call and then answers false, meaning the name is free.
    const auto p = Renamer::preview({item("a"), item("b"), item("c")}, with("^[ab]$", "z", true),
                                    [&](const std::string&) { return ++asked, false; });
    EXPECT_EQ(asked, 0); // two 'z': both clash; 'c' is unchanged
    EXPECT_EQ(p.rows[2].status, Status::unchanged);
}

TEST(RenamerPreviewTest, shouldTellEveryRowOfALargeBatchWhatTheDiskHolds)
{
    // Past the size from which the disk is asked from several threads, in two folders by turns.
    std::vector<RenameItem> items;
    std::set<std::string> onDisk;
    // Well past the threshold and not a round multiple of it, so the work doesn't divide evenly.
    // The last numbered path is put on the disk on purpose: a row dropped at the end would show up
    // as a wrong status.
    const int count = int(Renamer::parallelDiskChecks) * 2 + 101;
    for (int i = 0; i < count; ++i) {
        const std::string folder = i % 2 ? "/e" : "/d";
        items.push_back(item("f" + std::to_string(i), false, folder));
        if (i % 7 == 3 || i == count - 1) onDisk.insert(folder + "/g" + std::to_string(i));
    }
    items.push_back(item("f0", false, "/d")); // clashes with the first: never asked
    // The question may come from several threads at once, so the count has to be atomic. The set
    // of paths is only read by then and needs no lock.
    std::atomic<int> asked = 0;
    const auto p = Renamer::preview(items, with("^f", "g", true), [&](const std::string& path) {
        ++asked;
        return onDisk.count(path) > 0;
    });
    ASSERT_EQ(p.rows.size(), items.size());
    // Of the count + 1 rows, the first and the added copy of 'f0' clash with each other and are
    // never asked about, which leaves count - 1.
    EXPECT_EQ(asked, count - 1);
    // Starts at 1 because row 0 is the clashing one, checked on its own below.
    for (int i = 1; i < count; ++i) {
        EXPECT_EQ(p.rows[size_t(i)].newName, "g" + std::to_string(i));
        EXPECT_EQ(p.rows[size_t(i)].status, i % 7 == 3 || i == count - 1 ? Status::problem : Status::rename)
            << i;
    }
    EXPECT_EQ(p.rows.front().message, "Another item would get this name");
    EXPECT_EQ(p.rows[3].message, "Something with this name is already there");
}

TEST(RenamerPreviewTest, shouldAskAFolderOfManyRowsAtOnceWhereItCanAnswer)
{
    // /d is read at once; /e has too few rows; /c folds case; /b can't be read at once.
    const size_t many = Renamer::listedDiskChecks;
    std::vector<RenameItem> items;
    std::set<std::string> onDisk;
    for (const char* folder : {"/d", "/e", "/c", "/b"}) {
        // '/e' stays under the number of rows from which a folder is read at once, and the others
        // go over it, so each folder takes its own route to an answer.
        const size_t count = std::string(folder) == "/e" ? 3 : many + 5;
        for (size_t i = 0; i < count; ++i) {
            items.push_back(item("f" + std::to_string(i), false, folder));
            if (i % 4 == 1) onDisk.insert(std::string(folder) + "/g" + std::to_string(i));
        }
    }
    std::set<std::string> askedOneByOne, readAtOnce;
    const auto p = Renamer::preview(
        items, with("^f", "g", true),
        [&](const std::string& path) {
            // The folder is cut out as the first two characters, so the folders in this test must
            // keep names of one letter.
            askedOneByOne.insert(path.substr(0, 2));
            return onDisk.count(path) > 0;
        },
        [](const std::string& folder) { return folder == "/c"; },
        [&](const std::string& folder,
            const std::vector<std::string_view>& names) -> std::optional<std::vector<char>> {
            readAtOnce.insert(folder);
            // Null means the folder couldn't be read at once. Its rows must then be asked one by
            // one, so '/b' is expected in both sets.
            if (folder == "/b") return std::nullopt;
            std::vector<char> taken;
            // The answer has one entry for each name, in the order the names were given, as that
            // order is the only link back to the rows.
            for (const auto name : names)
                taken.push_back(onDisk.count(folder + "/" + std::string(name)) ? 1 : 0);
            return taken;
        });
    EXPECT_EQ(readAtOnce, (std::set<std::string>{"/b", "/d"}));
    EXPECT_EQ(askedOneByOne, (std::set<std::string>{"/b", "/c", "/e"}));
    ASSERT_EQ(p.rows.size(), items.size());
    // Whichever route was taken, the status must agree with the disk, worked out here again from
    // the row's folder and new name.
    for (const auto& row : p.rows) {
        const bool taken = onDisk.count(row.item.path.parent_path().native() + "/" + row.newName) > 0;
        EXPECT_EQ(row.status, taken ? Status::problem : Status::rename) << row.item.path;
    }
}

// Rows from an earlier preview may be handed in, but they must not change the result. The three
// rounds use new options on the same items, then an item that moved and became a folder plus an
// added one, then a shorter list with an unrelated item.
TEST(RenamerPreviewTest, shouldGiveTheSameRowsWhenHandedTheRowsBefore)
{
    const std::vector<RenameItem> first{item("a"), item("b"), item("c")};
    auto moved = first;
    moved[1] = item("b", true, "/e");
    moved.push_back(item("d"));
    const std::set<std::string> onDisk{"/d/x-a"};
    auto ask = [&](const std::string& p) { return onDisk.count(p) > 0; };
    auto before = Renamer::preview(first, with({}, "x-{name}"), ask).rows;
    // Makes sure the earlier rows include a problem. In the first round 'a' becomes 'a' and is
    // unchanged, so a status carried over by mistake would be seen.
    ASSERT_EQ(before[0].status, Status::problem);
    for (const auto& [items, options] :
         {std::pair{first, with("a", "a")}, std::pair{moved, with({}, "y-{name}")},
          std::pair{std::vector<RenameItem>{item("q")}, with({}, "x-{name}")}}) {
        const auto fresh = Renamer::preview(items, options, ask);
        const auto handed = Renamer::preview(items, options, ask, {}, {}, before);
        EXPECT_EQ(handed.rows, fresh.rows);
    }
}

// The standard library is the reference for the odd paths: one that ends in a slash has an empty
// filename, so '/a/b/' must give '' and not 'b'.
TEST(RenameItemTest, shouldNameAnItemAsItsPathDoes)
{
    for (const char* path : {"/a/b.txt", "/a/b/", "/", "b", "/a/..", "//x", "/a//b", "a/.hidden"}) {
        RenameItem i;
        i.path = path;
        EXPECT_EQ(i.name(), i.path.filename().native()) << path;
    }
}

// Names are compared without regard to case and with digits read as numbers, so 'file 2' falls
// between 'File 1' and 'File 10'. The folder plays no part: the two items named 'b' come first and
// keep the order given, '/e' before '/a'.
TEST(RenamerOrderTest, shouldSortAsFileManagersDo)
{
    const auto sorted = Renamer::inNameOrder({item("File 10.txt"), item("file 2.txt"), item("File 1.txt"),
                                              item("b", false, "/e"), item("b", false, "/a")});
    std::vector<std::string> paths;
    for (const auto& i : sorted)
        paths.push_back(i.path.native());
    EXPECT_EQ(paths,
              (std::vector<std::string>{"/e/b", "/a/b", "/d/File 1.txt", "/d/file 2.txt", "/d/File 10.txt"}));

    // The counter follows the sorted list across folders, so 'File 1.txt' is third and gets 3.
    const auto p = run(sorted, with({}, "{n}-{name}"));
    EXPECT_EQ(p.rows[2].newName, "3-File 1.txt");
    EXPECT_EQ(p.rows[4].newName, "5-File 10.txt");
}

TEST(NameTextTest, shouldKeepEveryByteOfANameThatIsNotUtf8)
{
    // Holds a lone \xff, a lead byte without its follower, an encoded surrogate (\xed\xa0\x80), a
    // valid four-byte character and a stray continuation byte at the end.
    const std::string bytes = "a\xff\xc3(\xed\xa0\x80\xf0\x9f\x98\x80z\x80";
    const QString text = NameText::toText(bytes);
    // The text has to lead back to the exact bytes, or a file with such a name could not be found
    // again. The display form gives that up: each bad byte turns into one replacement character,
    // three for the surrogate, while the valid character stays.
    EXPECT_EQ(NameText::toBytes(text), bytes);
    EXPECT_EQ(NameText::display(bytes),
              QString::fromUtf8("a\xef\xbf\xbd\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
                                "\xf0\x9f\x98\x80z\xef\xbf\xbd"));
    EXPECT_EQ(NameText::toBytes(NameText::toText("caf\xc3\xa9")), "caf\xc3\xa9");
}
