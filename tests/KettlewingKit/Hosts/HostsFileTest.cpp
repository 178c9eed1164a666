/*
 * Checks reading, editing and writing back a hosts file. parse() turns each line into an Entry,
 * switched on or off, or into an Other that is kept as text. text() gives an entry's own line back
 * while its fields still match it, and the normal form once they differ. Edits through
 * replaceRawLines() are held against a fresh parse of the whole new text, and the warnings of
 * check() against a plain recomputation in this file. Ids differ with each parse, so comparing two
 * files leaves them out.
 */
#include "KettlewingKit/Hosts/HostsFile.h"

#include <QHash>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace {

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. The text in "out" is what the file gives after its entries are rebuilt from their
// fields, not what it gives straight after parsing.
struct TextCase {
    const char* name;
    const char* in;
    const char* out;
};

// Returns the first entry and doesn't check that there is just one. The reference points into f,
// so with a temporary file it may be used within the same expression but not kept.
const HostsFile::Entry& onlyEntry(const HostsFile& f)
{
    // Static, so that the reference returned after a failure stays valid. ADD_FAILURE doesn't stop
    // the test, and the caller goes on with an empty entry.
    static const HostsFile::Entry none;
    for (const auto& line : f.lines)
        if (const auto* e = std::get_if<HostsFile::Entry>(&line)) return *e;
    ADD_FAILURE() << "no entry";
    return none;
}

// The last line gets its line feed too, so the result can be joined with further lines as it
// stands.
QString lines(std::initializer_list<const char*> list)
{
    QString out;
    for (const char* l : list)
        out += QString::fromUtf8(l) + '\n';
    return out;
}

} // namespace

class HostsText : public ::testing::TestWithParam<TextCase> {};

// Every line comes back as it was read, with one final line feed; an entry changed in the list
// (made afresh from its fields, as the list does) is written in the normal form.
TEST_P(HostsText, shouldKeepLinesAsReadAndWriteChangedEntriesInNormalForm)
{
    const QByteArray in(GetParam().in);
    const HostsFile f = HostsFile::parse(QString::fromUtf8(in));
    EXPECT_EQ(f.text().toUtf8(), in.endsWith('\n') ? in : in + '\n');

    HostsFile changed = f;
    // Building an Entry from its fields leaves behind the line it was read from, which forces the
    // normal form. The new Entry is complete before the assignment replaces the one e points to.
    for (auto& line : changed.lines)
        if (const auto* e = std::get_if<HostsFile::Entry>(&line))
            line = HostsFile::Entry(e->enabled, e->address, e->names, e->comment);
    // The two files write different text and still compare equal, because the comparison looks at
    // the fields and not at the source line.
    EXPECT_EQ(changed, f);
    EXPECT_EQ(changed.text().toUtf8(), QByteArray(GetParam().out));
    EXPECT_EQ(HostsFile::parse(changed.text()).text(), changed.text()) << "a second round changes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostsText,
    ::testing::Values(
        TextCase{"empty", "", "\n"}, TextCase{"finalLineFeedAdded", "# hi", "# hi\n"},
        TextCase{"twoFinalLineFeedsKept", "# hi\n\n", "# hi\n\n"},
        TextCase{"tabEntryUnchanged", "127.0.0.1\tlocalhost\n", "127.0.0.1\tlocalhost\n"},
        TextCase{"blanksBecomeATab", "::1             localhost\n", "::1\tlocalhost\n"},
        TextCase{"namesJoinedBySpaces", "10.0.0.5   nas   files # office\n",
                 "10.0.0.5\tnas files # office\n"},
        TextCase{"offWithComment", "  # 10.0.0.5 nas # office\n", "# 10.0.0.5\tnas # office\n"},
        TextCase{"hashRunRemoved", "##10.0.0.5 nas\n", "# 10.0.0.5\tnas\n"},
        TextCase{"emptyCommentKept", "127.0.0.1 localhost #\n", "127.0.0.1\tlocalhost # \n"},
        TextCase{"secondHashStaysOther", "# #10.0.0.5 nas\n", "# #10.0.0.5 nas\n"},
        TextCase{"commentsStayOther", "# Host Database\n   \t \n# localhost is used to configure\n",
                 "# Host Database\n   \t \n# localhost is used to configure\n"},
        TextCase{"addressAloneStaysOther", "10.0.0.5\n", "10.0.0.5\n"},
        TextCase{"anyNameTheResolverReadsIsAnEntry", "10.0.0.5 bad!name\n", "10.0.0.5\tbad!name\n"},
        TextCase{"trailingDotIsAnEntry", "10.0.0.5 example.com.\n", "10.0.0.5\texample.com.\n"},
        TextCase{"nameTheResolverSplitsStaysOther", "10.0.0.5 a\vb\n", "10.0.0.5 a\vb\n"},
        TextCase{"crlfKeptAsOther", "127.0.0.1 localhost\r\n", "127.0.0.1 localhost\r\n"},
        TextCase{"nonAsciiKept", "# caf\xC3\xA9 \xE2\x80\x94 x\n", "# caf\xC3\xA9 \xE2\x80\x94 x\n"},
        TextCase{"unicodeSpaceTrimmed",
                 "\xC2\xA0"
                 "10.0.0.1 a\n",
                 "10.0.0.1\ta\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostsFile, shouldReadCommentedMappingsAsEntriesSwitchedOff)
{
    // The first "#" switches the entry off and the second opens its comment, which loses the blank
    // in front. Text without a final line feed still gives its one line.
    const HostsFile f = HostsFile::parse("  # 10.0.0.5 nas # office");
    ASSERT_EQ(f.lines.size(), 1u);
    EXPECT_EQ(onlyEntry(f), (HostsFile::Entry(false, "10.0.0.5", {"nas"}, QString("office"))));

    // The words after the address are all well-formed names, so this sentence can't be told from a
    // mapping and reads as one.
    const HostsFile loop = HostsFile::parse("# 127.0.0.1 is the loopback");
    EXPECT_EQ(onlyEntry(loop).names, QStringList({"is", "the", "loopback"}));
    EXPECT_FALSE(onlyEntry(loop).enabled);

    // An empty comment and no comment are different values. Were they the same, the lone "#" would
    // be lost when the entry is rewritten.
    EXPECT_EQ(onlyEntry(HostsFile::parse("1.1.1.1 a #")).comment, QString(""));
    EXPECT_EQ(onlyEntry(HostsFile::parse("1.1.1.1 a")).comment, std::nullopt);
}

TEST(HostsFile, shouldCompareEntriesWithoutTheirIds)
{
    const QString text = lines({"127.0.0.1 localhost", "# note"});
    const HostsFile a = HostsFile::parse(text);
    const HostsFile b = HostsFile::parse(text);
    EXPECT_NE(onlyEntry(a).id, onlyEntry(b).id);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.entries().size(), 1u);
}

// Names come out of one shared block; each must still behave as a string of its own.
TEST(HostsFile, shouldGiveNamesThatChangeAloneAndOutliveTheFile)
{
    QString kept;
    {
        HostsFile f = HostsFile::parse(QStringLiteral("1.1.1.1 one two\n# 2.2.2.2 three#c\n3.3.3.3\tfour"));
        auto& first = std::get<HostsFile::Entry>(f.lines[0]);
        // utf16() has to end in a zero just past the last character. A name that is a mere slice
        // of a longer text would have the next character of that text there.
        for (const auto& line : f.lines)
            for (const QString& n : std::get<HostsFile::Entry>(line).names)
                EXPECT_EQ(n.utf16()[n.size()], 0) << qPrintable(n) << " ends as any string does";
        // The name grows beyond its old length, which must not run over "two", its neighbour in
        // the block. The next line tries a change within the old length.
        first.names[0].append(QStringLiteral("-more"));
        first.names[1].replace(0, 1, QStringLiteral("T"));
        EXPECT_EQ(first.names, QStringList({"one-more", "Two"}));
        EXPECT_EQ(std::get<HostsFile::Entry>(f.lines[1]).names, QStringList({"three"}));
        EXPECT_EQ(std::get<HostsFile::Entry>(f.lines[2]).names, QStringList({"four"}));
        // Only the first line was changed, so it alone takes the normal form. The second keeps
        // "three#c" without blanks around the "#".
        EXPECT_EQ(f.text(), QStringLiteral("1.1.1.1\tone-more Two\n# 2.2.2.2 three#c\n3.3.3.3\tfour\n"));
        // This copy is still held when f is destroyed at the end of the block, so the characters
        // must live on without the file.
        kept = std::get<HostsFile::Entry>(f.lines[1]).names[0];
    }
    // The last name holding the block: changed in place, its neighbours being gone.
    kept.prepend(QStringLiteral("a-")).append(QStringLiteral("-b"));
    EXPECT_EQ(kept, QStringLiteral("a-three-b"));
    EXPECT_EQ(kept.utf16()[kept.size()], 0);
}

// Lines as the editor's table makes them, with empty and null strings where parsing never puts
// them.
TEST(HostsFile, shouldWriteEntriesMadeInTheTable)
{
    HostsFile f;
    // A null string inside the optional still counts as a comment, so " # " is written. The tab
    // follows the address even when there are no names, and an Other with a null string gives an
    // empty line.
    f.lines = {HostsFile::Entry(false, "10.0.0.1", {"a", "b"}, QString()), HostsFile::Other{QString()},
               HostsFile::Entry(true, "::1", {}),
               HostsFile::Entry(true, QString(), {QString()}, QString(""))};
    EXPECT_EQ(f.text(), QStringLiteral("# 10.0.0.1\ta b # \n\n::1\t\n\t # \n"));
}

// A blocklist's size, where the per-line shortcuts (one address kept, four characters at a time)
// matter: every line parses as it does alone.
TEST(HostsFile, shouldParseEachLineOfALargeFileAsItParsesAlone)
{
    const QStringList samples = {QStringLiteral("0.0.0.0 ads.example.com"),
                                 QStringLiteral("0.0.0.0\ttrack.example.com # t"),
                                 QStringLiteral("## 0.0.0.0 off.example.com"),
                                 QStringLiteral("0.0.0.0 bad!name"),
                                 QStringLiteral("   "),
                                 QStringLiteral("::1 ip6-a ip6-b"),
                                 QStringLiteral("0.0.0.0 x\r"),
                                 QStringLiteral("0.0.0.1 caf\u00e9.example"),
                                 QStringLiteral("0.0.0.0 a.b")};
    QStringList all;
    // Nine samples and a step of seven share no factor, so each sample turns up both bare and with
    // a number added. The number also lands behind the carriage return and the blanks, which makes
    // further kinds of line.
    for (int i = 0; i < 20000; ++i)
        all << samples[i % samples.size()] + (i % 7 == 0 ? QString() : QString::number(i));
    const HostsFile f = HostsFile::parse(all.join(QLatin1Char('\n')));
    // The joined text doesn't end in a line feed and its last line isn't empty, so parsing drops
    // nothing and the indexes of both lists agree.
    ASSERT_EQ(f.lines.size(), size_t(all.size()));
    for (qsizetype i = 0; i < all.size(); ++i) {
        const HostsFile one = HostsFile::parse(all[i]);
        ASSERT_EQ(one.lines.size(), 1u) << qPrintable(all[i]);
        ASSERT_EQ(f.lines[size_t(i)], one.lines[0]) << qPrintable(all[i]);
    }
}

// Raw lines of a text replaced by other raw lines: the file must be the parse of the new text,
// whichever lines the change touches, the last one (that parse may drop) included.
TEST(HostsFile, shouldReparseReplacedRawLinesAsAWholeParseWould)
{
    // A null text stands for the body below. The fields first and count are in raw lines, the
    // pieces between line feeds, so the body has six: its five lines and the empty piece after the
    // last feed. The replacement may hold line feeds of its own and so become several lines.
    struct Case {
        const char* name;
        const char* text;
        size_t first;
        size_t count;
        const char* with;
    };
    const QString body =
        lines({"127.0.0.1 localhost", "# top", "0.0.0.0 a.example", "", "0.0.0.0 b.example"});
    for (const Case& c : {
             Case{"charTyped", nullptr, 2, 1, "0.0.0.0 a.example x"},
             Case{"entryBecomesOther", nullptr, 2, 1, "0.0.0.0 a.example!"},
             Case{"otherBecomesEntry", nullptr, 1, 1, "# 10.0.0.1 top"},
             Case{"lineSplit", nullptr, 0, 1, "127.0.0.1\n localhost"},
             Case{"linesJoined", nullptr, 2, 2, "0.0.0.0 a.example"},
             Case{"pasteAtStart", nullptr, 0, 1, "1.1.1.1 p\n2.2.2.2 q\n127.0.0.1 localhost"},
             Case{"lastLineTyped", nullptr, 5, 1, "9.9.9.9 z"},
             Case{"lastLineGetsAFeed", nullptr, 4, 2, "0.0.0.0 b.example\n\n"},
             Case{"finalFeedRemoved", nullptr, 4, 2, "0.0.0.0 b.example"},
             Case{"allReplaced", nullptr, 0, 6, ""},
             Case{"noFinalFeed", "# a\n10.0.0.1 x", 1, 1, "10.0.0.1 xy"},
             Case{"noFinalFeedGetsOne", "# a\n10.0.0.1 x", 1, 1, "10.0.0.1 x\n"},
             Case{"twoFinalFeedsLoseOne", "# a\n\n", 1, 2, ""},
             Case{"emptyText", "", 0, 1, "10.0.0.1 x"},
         }) {
        const QString text = c.text ? QString::fromUtf8(c.text) : body;
        QStringList raw = text.split(QLatin1Char('\n'));
        HostsFile f = HostsFile::parse(text);
        const auto* head = f.lines.empty() ? nullptr : std::get_if<HostsFile::Entry>(&f.lines[0]);
        // Stays null when the text doesn't begin with an entry; the id check at the end is then
        // skipped.
        const QUuid untouched = head ? head->id : QUuid();
        // The number of raw lines has to be passed in, because the parsed file may hold one fewer:
        // the body has six raw lines and five parsed ones.
        const HostsFile::Span span =
            f.replaceRawLines(size_t(raw.size()), c.first, c.count, QString::fromUtf8(c.with));
        raw.remove(qsizetype(c.first), qsizetype(c.count));
        // The replacement goes in as one list item even if it holds line feeds. Joining the list
        // gives the same text either way.
        raw.insert(qsizetype(c.first), QString::fromUtf8(c.with));
        const HostsFile whole = HostsFile::parse(raw.join(QLatin1Char('\n')));
        EXPECT_EQ(f, whole) << c.name;
        EXPECT_EQ(f.text(), whole.text()) << c.name;
        EXPECT_EQ(span.first, c.first) << c.name;
        // A parse hands out new ids, so an unchanged id shows that the first line was left alone
        // and not read again. This can be asked only when the change starts after it.
        if (c.first > 0 && !untouched.isNull()) {
            EXPECT_EQ(std::get<HostsFile::Entry>(f.lines[0]).id, untouched)
                << c.name << ": a line before kept";
        }
    }
}

// A blocklist edited at its start, middle and end, line by line as a text editor changes it.
TEST(HostsFile, shouldReparseEditsOfALargeFileAsAWholeParseWould)
{
    QStringList raw;
    for (int i = 0; i < 5000; ++i)
        raw << QStringLiteral("0.0.0.0 ads%1.example").arg(i);
    // The empty last item makes the joined text end in a line feed, and gives the edits at the end
    // an empty raw line to start from.
    raw << QString();
    HostsFile f = HostsFile::parse(raw.join(QLatin1Char('\n')));
    // The fixed seed gives the same run of edits each time, so a failing step number can be
    // reproduced.
    std::mt19937 random(7);
    for (int step = 0; step < 60; ++step) {
        const qsizetype at = std::array<qsizetype, 3>{0, raw.size() / 2, raw.size() - 1}[size_t(step % 3)];
        QString line = raw[at];
        QStringList fresh;
        // The four edits are typing a character, deleting the last one, splitting the line in two,
        // and replacing it with an entry that is switched off.
        switch (random() % 4) {
        case 0:
            // The added 1 allows typing at the very end of the line and keeps the modulo from
            // dividing by zero when the line is empty.
            line.insert(qsizetype(random() % size_t(line.size() + 1)), QLatin1Char('x'));
            fresh << line;
            break;
        case 1:
            if (!line.isEmpty()) line.chop(1);
            fresh << line;
            break;
        case 2:
            fresh << line.left(line.size() / 2) << line.mid(line.size() / 2);
            break;
        default:
            fresh << QStringLiteral("# 10.0.0.%1 nas nas.lan #x").arg(step);
            break;
        }
        // Must come before raw is changed, since the size passed is the number of lines before the
        // edit.
        f.replaceRawLines(size_t(raw.size()), size_t(at), 1, fresh.join(QLatin1Char('\n')));
        raw.remove(at);
        for (qsizetype k = 0; k < fresh.size(); ++k)
            raw.insert(at + k, fresh[k]);
        const HostsFile whole = HostsFile::parse(raw.join(QLatin1Char('\n')));
        // Stops at the first difference. The same file goes through all the steps, so a wrong line
        // would spoil the later comparisons too.
        ASSERT_EQ(f, whole) << "step " << step;
    }
    EXPECT_EQ(f.text(), HostsFile::parse(raw.join(QLatin1Char('\n'))).text());
}

TEST(HostsFile, shouldTellWhetherItsTextIsAGivenTextWithoutWritingIt)
{
    for (const char* text : {"", "# a", "# a\n", "127.0.0.1 localhost\n::1 localhost # c\n# 10.0.0.1 x y\n\n",
                             "127.0.0.1\tlocalhost\n::1\tlocalhost # c\n# 10.0.0.1\tx y\n\n"}) {
        const HostsFile f = HostsFile::parse(QString::fromUtf8(text));
        const QString written = f.text();
        EXPECT_TRUE(f.hasText(written)) << text;
        // With the second argument true, the given text is taken to lack the final line feed that
        // text() writes. The full text then doesn't match, and without the flag the shortened one
        // doesn't.
        EXPECT_TRUE(f.hasText(written.chopped(1), true)) << text;
        EXPECT_FALSE(f.hasText(written, true)) << text;
        EXPECT_FALSE(f.hasText(written.chopped(1))) << text;
        EXPECT_FALSE(f.hasText(written + QLatin1Char('\n'))) << text;
        // Changes one character at a time, line feeds included, so a difference at any place must
        // be noticed. Where the character is already "x" it becomes "y", or nothing would have
        // changed.
        for (qsizetype i = 0; i < written.size(); ++i) {
            QString other = written;
            other[i] = other[i] == QLatin1Char('x') ? QLatin1Char('y') : QLatin1Char('x');
            EXPECT_FALSE(f.hasText(other)) << text << " changed at " << i;
        }
    }
}

struct Check {
    const char* text;
    bool ok;
};

TEST(HostsFile, shouldJudgeAddresses)
{
    // In a dotted address a part is limited in length, as 010 passes and 0004 doesn't, and in
    // value, as -0 passes while -1 and 256 don't. A colon address may have eight groups and one
    // "::", and a zone after "%" is allowed. The last case uses a full-width digit one, which
    // isn't accepted as a digit.
    for (const Check& c : {Check{"0.0.0.0", true},
                           {"255.255.255.255", true},
                           {"010.001.0.9", true},
                           {"+1.2.3.4", true},
                           {"-0.1.2.3", true},
                           {"1.2.3.256", false},
                           {"1.2.3.0004", false},
                           {"1.2..4", false},
                           {"1.2.3", false},
                           {"-1.2.3.4", false},
                           {"+.1.2.3", false},
                           {"::1", true},
                           {"fe80::1%lo0", true},
                           {"12345::", true},
                           {"1:2:3:4:5:6:7:8", true},
                           {"1:2:3:4:5:6:7:8:9", false},
                           {"a::b::c", false},
                           {"fe80::g", false},
                           {"::ffff:1.2.3.4", false},
                           {"::ffff:1.2.3", true},
                           {"%", false},
                           {"", false},
                           {"localhost", false},
                           {"\xEF\xBC\x91::1", false}})
        EXPECT_EQ(HostsFile::isAddress(QString::fromUtf8(c.text)), c.ok) << c.text;
}

// A name is what the system's resolver reads from the file: everything up to a blank of the C
// locale or a "#". Length, dots, hyphens, punctuation and non-ASCII letters stand as written.
TEST(HostsFile, shouldJudgeHostNamesAsTheResolverReadsThem)
{
    // Neither the length of a label nor that of the whole name is limited here, unlike for names
    // in a switched-off entry.
    EXPECT_TRUE(HostsFile::isHostname(QString(64, 'a')));
    EXPECT_TRUE(HostsFile::isHostname(QString(300, 'a')));
    // Each fault at a place of its own, before and after the first eight characters (read eight
    // at a time), and the characters just outside the refused ranges.
    for (const Check& c : {Check{"ads123.tracker-45.example.com", true},
                           {"example.com.", true},
                           {"abcdefghijklmnop.", true},
                           {".abcdefghijklmnop", true},
                           {"abcdefg-.hijklmnop", true},
                           {"abcdefg..hijklmnop", true},
                           {"-bcdefghijklmnop", true},
                           {"abcdefgh\xC3\xBCijklmnop", true},
                           {"abcdefgh!/:@[`{,ijklmnop", true},
                           {"abcdefgh\x01\x08\x0E\x1F\"ijklmnop", true},
                           {"abcdefgh ijklmnop", false},
                           {"abcdefgh\tijklmnop", false},
                           {"abcdefgh\nijklmnop", false},
                           {"abcdefgh\vijklmnop", false},
                           {"abcdefgh\fijklmnop", false},
                           {"abcdefgh\rijklmnop", false},
                           {"abcdefgh#ijklmnop", false},
                           {"abcdefghijklmno\v", false},
                           {"ab\fc", false},
                           {"a#", false}})
        EXPECT_EQ(HostsFile::isHostname(QString::fromUtf8(c.text)), c.ok) << c.text;
    for (const Check& c : {Check{"my_host", true},
                           {"_dmarc", true},
                           {"a-b", true},
                           {"xn--bcher-kva", true},
                           {"_", true},
                           {"-a", true},
                           {"a..b", true},
                           {"m\xC3\xBCnchen", true},
                           {"a.", true},
                           {"a,b", true},
                           {"", false}})
        EXPECT_EQ(HostsFile::isHostname(QString::fromUtf8(c.text)), c.ok) << c.text;
    // The length is given because the string holds a zero character, at which reading it as a
    // plain C string would stop after ten characters.
    EXPECT_FALSE(HostsFile::isHostname(QString::fromUtf8("abcdefghij\0k", 12)));
}

// A name the resolver reads (a trailing dot, any punctuation) makes its line in force an entry:
// it is listed, passes the check and is saved as it was.
TEST(HostsFile, shouldListEveryLineTheResolverReadsAsAMapping)
{
    const QString text = lines(
        {"127.0.0.1 localhost", "::1 localhost", "1.2.3.4 example.com.", "10.0.0.5 bad!name _dmarc a..b"});
    const HostsFile f = HostsFile::parse(text);
    const auto entries = f.entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[2].names, QStringList({"example.com."}));
    EXPECT_EQ(entries[3].names, QStringList({"bad!name", "_dmarc", "a..b"}));
    // Listing and checking must agree: a name good enough to make the line an entry mustn't then
    // be reported and hold up a save.
    EXPECT_TRUE(f.check().problems.isEmpty());
    EXPECT_EQ(f.text(), text);
}

// A comment is a switched-off entry only when its names are names by their labels: prose that
// starts with an address stays a comment, and is written back exactly as it was.
TEST(HostsFile, shouldReadACommentAsAnEntryOnlyWhenItsNamesHaveLabels)
{
    const QString label63 = QString(63, QLatin1Char('a')), label64 = QString(64, QLatin1Char('a'));
    // Three labels of 63 with their dots make 192 characters, and 61 more make 253. One more "b"
    // leaves the last label at 62, still short enough, so that case is refused for the total of
    // 254 alone.
    const QString name253 = (label63 + '.').repeated(3) + QString(61, QLatin1Char('b'));
    struct Case {
        QString line;
        QStringList names; // empty: no entry
    };
    // One unfit name is enough to keep the whole line a comment: in the first case "is" and "the"
    // would do, but "router," and "wiki!" wouldn't. A trailing dot or a hyphen at either end of a
    // label is refused here, though a line in force may have them.
    for (const Case& c : std::initializer_list<Case>{
             {"# 10.0.0.1 is the router, see wiki!", {}},
             {"# 127.0.0.1 is the loopback", {"is", "the", "loopback"}},
             {"##10.0.0.5 nas # office", {"nas"}},
             {"# 10.0.0.1 my_host _dmarc xn--bcher-kva a-b", {"my_host", "_dmarc", "xn--bcher-kva", "a-b"}},
             {"# 1.2.3.4 example.com.", {}},
             {"# 10.0.0.1 a..b", {}},
             {"# 10.0.0.1 -a", {}},
             {"# 10.0.0.1 a-", {}},
             {"# 10.0.0.1 m\u00fcnchen", {}},
             {"# 10.0.0.1 " + label63, {label63}},
             {"# 10.0.0.1 " + label64, {}},
             {"# 10.0.0.1 " + name253, {name253}},
             {"# 10.0.0.1 " + name253 + 'b', {}},
         }) {
        const HostsFile f = HostsFile::parse(c.line + '\n');
        ASSERT_EQ(f.lines.size(), 1u);
        const auto* e = std::get_if<HostsFile::Entry>(&f.lines[0]);
        EXPECT_EQ(e ? e->names : QStringList(), c.names) << qPrintable(c.line);
        if (e) {
            EXPECT_FALSE(e->enabled);
        }
        // Holds for both outcomes, since an entry nobody has changed gives back its own line, down
        // to the "##" and the missing blank.
        EXPECT_EQ(f.text(), c.line + '\n') << "written back as it was";
        EXPECT_TRUE(f.check().problems.isEmpty()) << qPrintable(c.line);
    }
    // In force, the same names are the resolver's.
    EXPECT_EQ(onlyEntry(HostsFile::parse("10.0.0.1 is the router, see wiki!")).names,
              QStringList({"is", "the", "router,", "see", "wiki!"}));
}

// Only the entries the user changes take the normal form; the others, and a changed entry changed
// back, keep the line they were read from.
TEST(HostsFile, shouldKeepEveryLineTheUserLeftAsItWas)
{
    // The wide gaps would turn into a tab in the normal form, so a line rewritten by mistake shows
    // up in the comparison.
    const QString text = lines({"127.0.0.1       localhost", "::1     localhost ip6-localhost",
                                "#10.0.0.5   nas   # office", "# 127.0.0.1 is the loopback"});
    HostsFile f = HostsFile::parse(text);
    EXPECT_EQ(f.text(), text);
    EXPECT_TRUE(f.hasText(text));

    auto& nas = std::get<HostsFile::Entry>(f.lines[2]);
    nas.enabled = true;
    const QString edited = lines({"127.0.0.1       localhost", "::1     localhost ip6-localhost",
                                  "10.0.0.5\tnas # office", "# 127.0.0.1 is the loopback"});
    EXPECT_EQ(f.text(), edited);
    EXPECT_TRUE(f.hasText(edited));
    EXPECT_FALSE(f.hasText(text));
    // Setting the field back brings the old line back, so what counts is whether the fields match
    // the line now, not whether they were ever changed.
    nas.enabled = false;
    EXPECT_EQ(f.text(), text) << "changed back";

    // Any field: address, names, the comment's presence or its text.
    for (const auto& change : std::initializer_list<std::function<void(HostsFile::Entry&)>>{
             [](HostsFile::Entry& e) { e.address = "10.0.0.6"; },
             [](HostsFile::Entry& e) { e.names << "files"; },
             [](HostsFile::Entry& e) { e.names = {"nas2"}; },
             [](HostsFile::Entry& e) { e.comment.reset(); },
             [](HostsFile::Entry& e) { e.comment = "home"; },
         }) {
        // Parsed afresh for each change, so that one change can't hide behind the one before.
        HostsFile g = HostsFile::parse(text);
        auto& e = std::get<HostsFile::Entry>(g.lines[2]);
        change(e);
        QStringList expected = text.split('\n');
        const QString line = g.text().split('\n')[2];
        // The source line begins with "#1" and has no tab, so these two signs show that the normal
        // form was written.
        EXPECT_TRUE(line.startsWith("# ") && line.contains('\t')) << qPrintable(line);
        expected[2] = line;
        EXPECT_EQ(g.text(), expected.join('\n')) << "only the changed line: " << qPrintable(line);
    }
}

TEST(HostsFileCheck, shouldListProblemsPerEntryInOrder)
{
    HostsFile f = HostsFile::parse(lines({"127.0.0.1 localhost", "::1 localhost"}));
    // Built by hand, because parsing wouldn't make entries with such an address or such names.
    // This one is switched off and is judged all the same.
    f.lines.push_back(HostsFile::Entry(false, "1.2.3", {"ok", "a\tb", "a#"}));
    f.lines.push_back(HostsFile::Entry(true, "", {}));
    const auto check = f.check();
    // Within an entry the address comes first, then its names in order. The second entry's address
    // is empty, which is why its message starts with a blank.
    EXPECT_EQ(check.problems,
              QStringList({"1.2.3 isn't an IP address.", "a\tb isn't a valid host name.",
                           "a# isn't a valid host name.", " isn't an IP address.", " has no host name."}));
    // The two localhost lines at the top are there to keep the localhost warnings out of this
    // result.
    EXPECT_TRUE(check.warnings.isEmpty());
}

// A line in force that is no entry holds up a save only where the resolver reads a mapping from
// it that the editor can't show: an address, then a name it splits at a blank the editor takes
// for part of it. A line the resolver ignores (no address first, no name), blank lines and
// comments give no problem, and every line is kept as written.
TEST(HostsFileCheck, shouldJudgeOnlyTheLinesInForceTheResolverReads)
{
    const QString base = lines({"127.0.0.1\tlocalhost", "::1\tlocalhost"});
    const QString longName = QString(300, QLatin1Char('a'));
    struct Case {
        QString line;
        QStringList problems;
    };
    // The reported name runs up to the next blank or tab, so a vertical tab or form feed stays
    // part of it in the message. A carriage return at the end gives no problem, whether it follows
    // the name directly or after a blank. Without a valid address in front, the rest of the line
    // isn't looked at.
    for (const Case& c : std::initializer_list<Case>{
             {"10.0.0.1 bad\vname", {"bad\vname isn't a valid host name."}},
             {"10.0.0.1 " + longName + "\f", {longName + "\f isn't a valid host name."}},
             {"10.0.0.9 bad\vname \r", {"bad\vname isn't a valid host name."}},
             {"1.2.3.999 bad", {}},
             {"this is garbage", {}},
             {"10.0.0.5", {}},
             {"  10.0.0.5   # the NAS", {}},
             {"bad!address a-", {}},
             {"bad!address a\vb", {}},
             {"", {}},
             {" \t ", {}},
             {"# Host Database", {}},
             {"  ## 10.0.0.1 bad\vname", {}},
             {"# #10.0.0.5 nas", {}},
             {"10.0.0.9 nas\r", {}},
             {"\r", {}},
         }) {
        const HostsFile f = HostsFile::parse(base + c.line + '\n');
        EXPECT_EQ(f.check().problems, c.problems) << qPrintable(c.line);
        EXPECT_EQ(f.text(), base + c.line + '\n') << "the line itself is kept as written";
    }
    // In line order, between the entries' own.
    HostsFile f = HostsFile::parse(base + lines({"1.2.3 x", "10.0.0.1 a\vy", "junk"}));
    // Lands after "1.2.3 x", at index 2, and before the line with the vertical tab. Its message
    // must therefore come first, which shows that entries and other lines are judged in one pass
    // order.
    f.lines.insert(f.lines.begin() + 3, HostsFile::Entry(true, "10.0.0.2", {}));
    EXPECT_EQ(f.check().problems,
              QStringList({"10.0.0.2 has no host name.", "a\vy isn't a valid host name."}));
}

TEST(HostsFileCheck, shouldWarnAboutLocalhostOnlyForEntriesSwitchedOn)
{
    const auto none =
        HostsFile::parse(lines({"# 127.0.0.1 localhost", "# ::1 localhost", "127.0.0.1 LocalHost"})).check();
    EXPECT_TRUE(none.problems.isEmpty());
    // The entries behind a "#" don't count, and neither does "LocalHost", because the name is
    // compared with its case.
    EXPECT_EQ(none.warnings,
              QStringList({"127.0.0.1 localhost is missing or turned off; many apps expect it.",
                           "::1 localhost is missing or turned off."}));
    // The name may stand anywhere among the names of the line, not just first.
    const auto both =
        HostsFile::parse(lines({"127.0.0.1 a localhost", "::1 ip6-localhost localhost"})).check();
    EXPECT_TRUE(both.warnings.isEmpty());
}

TEST(HostsFileCheck, shouldWarnAboutNamesWithTwoAddressesOfOneFamily)
{
    const QString base = lines({"127.0.0.1 localhost", "::1 localhost"});
    EXPECT_EQ(
        HostsFile::parse(base + lines({"1.1.1.1 a", "2.2.2.2 a", "3.3.3.3 a", "1.1.1.1 a"})).check().warnings,
        QStringList({"a points to both 1.1.1.1 and 2.2.2.2; the first wins.",
                     "a points to both 1.1.1.1 and 3.3.3.3; the first wins."}));
    EXPECT_TRUE(
        HostsFile::parse(base + lines({"1.1.1.1 a", "::2 a", "# 2.2.2.2 a"})).check().warnings.isEmpty());
    EXPECT_EQ(HostsFile::parse(base + lines({"::2 b", "1.1.1.1 b", "::3 b"})).check().warnings,
              QStringList({"b points to both ::2 and ::3; the first wins."}));
}

// The warnings about names with two addresses of one family, worked out the plain way: each
// enabled name's first address, looked up for every later one.
QStringList twoAddressWarnings(const HostsFile& f)
{
    // Holds the address a name was first seen with and isn't updated later, so that each warning
    // names the address that wins.
    QHash<QString, QString> first;
    QStringList out;
    for (const auto& line : f.lines) {
        const auto* e = std::get_if<HostsFile::Entry>(&line);
        if (!e || !e->enabled) continue;
        for (const QString& name : e->names) {
            const auto it = first.constFind(name);
            if (it == first.cend())
                first.insert(name, e->address);
            else if (*it != e->address && it->contains(':') == e->address.contains(':'))
                out << name + " points to both " + *it + " and " + e->address + "; the first wins.";
        }
    }
    return out;
}

TEST(HostsFileCheck, shouldWarnAboutNamesWithTwoAddressesWhateverShareOneAddressHas)
{
    // Files where one address has most names (a blocklist) or none has: names recur under it,
    // under others before and after it, switched off, two to a line, and empty.
    struct Mix {
        unsigned seed;
        // The share of lines, in percent, whose address comes from the list of others and not from
        // 0.0.0.0.
        int otherPercent;
    };
    const char* others[] = {"1.1.1.1", "2.2.2.2", "::2", "::3", "0.0.0.00"};
    for (const Mix& mix : {Mix{1, 0}, Mix{2, 2}, Mix{3, 5}, Mix{4, 20}, Mix{5, 50}, Mix{6, 90}}) {
        std::mt19937 random(mix.seed);
        auto pick = [&random](int n) { return int(random() % unsigned(n)); };
        // There are 300 numbers and 4 endings, so at most 1200 names for 3000 lines or more, and
        // many must recur.
        auto name = [&] {
            const char* ends[] = {".com", ".net", "x", ""};
            return "h" + QString::number(pick(300)) + ends[pick(4)];
        };
        QString text = lines({"127.0.0.1 localhost", "::1 localhost"});
        for (int i = 0; i < 3000; ++i) {
            const QString address =
                pick(100) < mix.otherPercent ? QString::fromUtf8(others[pick(5)]) : QStringLiteral("0.0.0.0");
            // The operands of + may be evaluated in any order, so the same seed can give another
            // text with another compiler. That does no harm, as the expected warnings are worked
            // out from the very file that is checked.
            text += (pick(20) == 0 ? "# " : "") + address + " " + name() +
                    (pick(4) == 0 ? " " + name() : "") + "\n";
        }
        HostsFile f = HostsFile::parse(text);
        // An empty name can't come from parsing, so it is added by hand, first under the common
        // address and then under another one, which must give a warning.
        f.lines.push_back(HostsFile::Entry(true, "0.0.0.0", {""}));
        f.lines.push_back(HostsFile::Entry(true, "1.1.1.1", {""}));
        f.lines.push_back(HostsFile::Entry(true, "0.0.0.0", {"h1.com"}));
        const QStringList expected = twoAddressWarnings(f);
        EXPECT_EQ(f.check().warnings, expected) << "seed " << mix.seed;
        if (mix.otherPercent > 0) {
            // Makes sure the comparison above wasn't merely between two empty lists.
            EXPECT_FALSE(expected.isEmpty()) << "seed " << mix.seed;
        }
    }
}

TEST(HostsFile, shouldDecodeOnlyWellFormedUtf8AndKeepEveryByte)
{
    // A byte order mark stays in the text, so the file can be written back byte for byte. The zero
    // byte needs an explicit length, and empty input is a valid empty text, not a failure.
    for (const QByteArray& ok : {QByteArray("\xEF\xBB\xBF"
                                            "127.0.0.1 localhost\n"),
                                 QByteArray("a\0b", 3), QByteArray("\xF0\x9F\x98\x80\n"), QByteArray()}) {
        const auto text = HostsFile::decode(ok);
        ASSERT_TRUE(text) << ok.toHex().constData();
        EXPECT_EQ(text->toUtf8(), ok);
    }
    // In order: a byte UTF-8 doesn't use, a sequence cut short, an overlong form of "/", a
    // surrogate, and a code point above U+10FFFF. Putting a replacement character in their place
    // would change the bytes on saving, so decoding gives no text at all.
    for (const QByteArray& bad : {QByteArray("\xFF"), QByteArray("ok\xC3"), QByteArray("\xC0\xAF"),
                                  QByteArray("\xED\xA0\x80"), QByteArray("\xF4\x90\x80\x80")})
        EXPECT_FALSE(HostsFile::decode(bad)) << bad.toHex().constData();
}
