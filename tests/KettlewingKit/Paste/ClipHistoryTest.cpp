/*
 * Checks a clipboard history both as a list in memory and as a JSON file. The list tests fill
 * `items` directly or through `add`, then compare the order of the texts, so the rules on
 * duplicates, blanks, trimming and search show up as plain lists. The file tests encode a history,
 * damage or reshape the bytes, and hold two readers against each other: `decode`, which takes a
 * file whole or refuses it, and `salvage`, which returns the entries that still read. A `Reader`
 * fed piece by piece must agree with both.
 */
#include "KettlewingKit/Paste/ClipHistory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Every item gets the same time, 100, and no html or app, so an expected order comes from the
// place in the list and not from the time. A test that needs html, an app or another time sets it
// afterwards.
ClipHistory::Item item(const QString& text, bool pinned = false)
{
    auto i = ClipHistory::Item::make(text, std::nullopt, std::nullopt, 100);
    i.pinned = pinned;
    return i;
}

// Keeps list order but drops pins, ids and html, so a test that cares about those has to check
// them separately.
QStringList texts(const std::vector<ClipHistory::Item>& items)
{
    QStringList out;
    for (const auto& i : items)
        out << i.text;
    return out;
}

} // namespace

TEST(ClipHistory, addingADuplicateMovesItFirstWithThePinOfTheFirstCopy)
{
    ClipHistory h(50);
    // Assigning `items` bypasses `add`, so the pinned copy can sit third, with entries on both
    // sides of it.
    h.items = {item("x"), item("y"), item("abc", true), item("z")};
    auto fresh = item("abc");
    fresh.html = QStringLiteral("<b>abc</b>");
    const QUuid freshId = fresh.id;
    h.add(fresh);
    // "abc" leaves index 2 for the front and the others close up in their old order. The fresh
    // item was unpinned, so a pin on the front entry can only come from the stored copy.
    EXPECT_EQ(texts(h.items), (QStringList{"abc", "x", "y", "z"}));
    EXPECT_TRUE(h.items.front().pinned);
    EXPECT_EQ(h.items.front().id, freshId) << "the new entry keeps its own id and html";
    EXPECT_EQ(h.items.front().html, QStringLiteral("<b>abc</b>"));

    // Two stored copies (a file may hold them): both go, the pin comes from the nearer one.
    h.items = {item("q"), item("abc", false), item("abc", true)};
    // The copy at index 1 is unpinned and the one at index 2 is pinned. The result is unpinned, so
    // the pins are not combined: the first match decides.
    h.add(item("abc"));
    EXPECT_EQ(texts(h.items), (QStringList{"abc", "q"}));
    EXPECT_FALSE(h.items.front().pinned);
}

TEST(ClipHistory, duplicatesAreCanonicallyEqualUntrimmedAndCaseSensitive)
{
    ClipHistory h(50);
    // One code point here, but "e" plus a combining accent in the next line. A plain QString
    // comparison calls these two different, so the match has to be made on a canonical form.
    h.add(item(QStringLiteral("caf\u00E9")));
    h.add(item(QStringLiteral("cafe\u0301"))); // the same text, decomposed
    ASSERT_EQ(h.items.size(), 1u);
    // The stored text is the newer spelling as it was copied; normalising serves the comparison
    // only.
    EXPECT_EQ(h.items.front().text, QStringLiteral("cafe\u0301"));

    // A leading space or another case makes a different text, so these three adds take the list
    // from one entry to four.
    h.add(item(" abc"));
    h.add(item("abc"));
    h.add(item("ABC"));
    EXPECT_EQ(texts(h.items), (QStringList{"ABC", "abc", " abc", QStringLiteral("cafe\u0301")}));
}

TEST(ClipHistory, blankCopiesChangeNothing)
{
    ClipHistory h(50);
    h.items = {item("a")};
    // A null string, ASCII white space, and the Unicode no-break space and line separator all
    // count as blank.
    for (const QString& blank : {QString(), QStringLiteral("  \n\t\r\n "), QStringLiteral("\u00A0\u2028")})
        h.add(item(blank));
    EXPECT_EQ(texts(h.items), QStringList{"a"});
}

TEST(ClipHistory, trimmingRemovesOnlyTheOldestUnpinned)
{
    ClipHistory h(3);
    // The limit is already reached. Adding "D" makes four entries, and "A" goes because it is the
    // only unpinned one besides "D". Adding "E" then pushes out "D", although the pinned "B" and
    // "C" are older.
    h.items = {item("A"), item("B", true), item("C", true)};
    h.add(item("D"));
    EXPECT_EQ(texts(h.items), (QStringList{"D", "B", "C"}));
    h.add(item("E"));
    EXPECT_EQ(texts(h.items), (QStringList{"E", "B", "C"}));

    ClipHistory full(2);
    full.items = {item("B", true), item("C", true)};
    // The two pins fill the limit of 2, so "D" is itself the oldest unpinned entry and is dropped
    // in the same call that added it.
    full.add(item("D"));
    EXPECT_EQ(texts(full.items), (QStringList{"B", "C"})) << "pinned entries alone may exceed the limit";

    // A file with more items than the limit keeps them until the next add.
    ClipHistory big(5);
    // Only the last item, "7", is pinned. The add makes nine entries against a limit of 5, so the
    // four oldest unpinned ones, "6", "5", "4" and "3", go and "7" stays at the end.
    for (int i = 0; i < 8; ++i)
        big.items.push_back(item(QString::number(i), i == 7));
    big.add(item("new"));
    EXPECT_EQ(texts(big.items), (QStringList{"new", "0", "1", "2", "7"}));
}

TEST(ClipHistory, searchListsPinnedFirstAndTrimsOnlySpacesAndTabs)
{
    ClipHistory h(50);
    h.items = {item("A"), item("B", true), item("C"), item("D", true)};
    // An empty query matches everything. Both groups keep their list order: "B" before "D", then
    // "A" before "C".
    EXPECT_EQ(texts(h.search({})), (QStringList{"B", "D", "A", "C"}));
    // The query is empty once trimmed, so it lists everything instead of looking for a space and a
    // tab.
    EXPECT_EQ(texts(h.search(QStringLiteral(" \t"))), (QStringList{"B", "D", "A", "C"}));

    h.items = {item("a foo"), item("FOO bar", true), item("Foo"), item("none"), item("x\ny")};
    // No item contains a no-break space, so these matches show that the one at the end of the
    // query is trimmed too. Case is ignored, and the pinned match comes before an earlier unpinned
    // one.
    EXPECT_EQ(texts(h.search(QStringLiteral("  Foo\u00A0"))), (QStringList{"FOO bar", "a foo", "Foo"}));
    EXPECT_EQ(texts(h.search(QStringLiteral("\n"))), QStringList{"x\ny"}) << "line breaks are not trimmed";
    // If the line break were trimmed, this would find the three "foo" items.
    EXPECT_TRUE(h.search(QStringLiteral("\nfoo")).empty());
}

TEST(ClipHistory, sizeLimitCountsTextAndHtmlAsUtf8)
{
    // ASCII takes one byte per character in UTF-8, so two halves of an even limit meet it exactly,
    // and the one character added below goes past it.
    const QString half(ClipHistory::maxItemBytes / 2, u'a');
    EXPECT_TRUE(ClipHistory::fits(half, half));
    EXPECT_FALSE(ClipHistory::fits(half, half + u'a'));
    // Two bytes per character in UTF-8.
    EXPECT_FALSE(ClipHistory::fits(QString(ClipHistory::maxItemBytes / 2 + 1, QChar(0x00E9)), std::nullopt));
}

TEST(ClipHistoryFile, roundTripsAndWritesTheDocumentedKeys)
{
    ClipHistory h(25);
    auto a = item("one\n\"two\"", true);
    a.html = QStringLiteral("<p>one</p>");
    a.app = QStringLiteral("Editor");
    // The fraction .125 is an eighth, which a double holds exactly, so the time can be compared
    // for equality after its trip through text.
    a.copied = 787654321.125;
    h.items = {a, item("plain")};
    const QByteArray bytes = ClipHistoryFile::encode(h);
    // The decoded result is an optional. An empty one never equals a history, so this also fails
    // when the bytes are refused.
    EXPECT_EQ(ClipHistoryFile::decode(bytes), h);

    // Qt's own parser reads the keys here, so a wrong key that `encode` and `decode` happened to
    // share would still show.
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(root.value("limit").toInt(), 25);
    const QJsonObject first = root.value("items").toArray().at(0).toObject();
    // QUuid prints lower case, while the file holds upper case without braces.
    EXPECT_EQ(first.value("id").toString(), a.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(first.value("copied").toDouble(), 787654321.125);
    const QJsonObject second = root.value("items").toArray().at(1).toObject();
    // An absent html or app is left out of the object, not written as null.
    EXPECT_FALSE(second.contains("html"));
    EXPECT_FALSE(second.contains("app"));
}

TEST(ClipHistoryFile, oneBadEntryMakesTheWholeFileUnreadable)
{
    // The accepted form. It shows that these keys and this id are fine, so a refusal below comes
    // from the fault its row names.
    const QByteArray good =
        R"({"items":[{"id":"8C2E3D4A-1B2C-4D5E-8F90-A1B2C3D4E5F6","text":"a","copied":1.5,"pinned":false,"html":null}],"limit":50})";
    const auto read = ClipHistoryFile::decode(good);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->items.front().html) << "null reads as absent";

    const struct {
        const char* why;
        QByteArray bytes;
    } bad[] = {
        {"no pinned",
         R"({"items":[{"id":"8C2E3D4A-1B2C-4D5E-8F90-A1B2C3D4E5F6","text":"a","copied":1}],"limit":50})"},
        {"no limit", R"({"items":[]})"},
        {"limit not whole", R"({"items":[],"limit":2.5})"},
        {"text a number",
         R"({"items":[{"id":"8C2E3D4A-1B2C-4D5E-8F90-A1B2C3D4E5F6","text":1,"copied":1,"pinned":true}],"limit":5})"},
        {"html a number",
         R"({"items":[{"id":"8C2E3D4A-1B2C-4D5E-8F90-A1B2C3D4E5F6","text":"a","html":3,"copied":1,"pinned":true}],"limit":5})"},
        {"id in braces",
         R"({"items":[{"id":"{8C2E3D4A-1B2C-4D5E-8F90-A1B2C3D4E5F6}","text":"a","copied":1,"pinned":true}],"limit":5})"},
        {"id not a uuid", R"({"items":[{"id":"nope","text":"a","copied":1,"pinned":true}],"limit":5})"},
        {"copied a text",
         R"({"items":[{"id":"8C2E3D4A-1B2C-4D5E-8F90-A1B2C3D4E5F6","text":"a","copied":"1","pinned":true}],"limit":5})"},
        {"items an object", R"({"items":{},"limit":5})"},
        {"an array", "[]"},
        {"cut short", R"({"items":[)"},
    };
    for (const auto& c : bad)
        EXPECT_FALSE(ClipHistoryFile::decode(c.bytes)) << c.why;
}

// A file that doesn't read gives up only what is damaged: every entry that decodes on its own is
// kept, in order and with its pin, also from a file cut short.
TEST(ClipHistoryFile, salvageKeepsEveryEntryThatReadsOnItsOwn)
{
    ClipHistory h(50);
    // The text and html hold quotes, brackets, a backslash and even `"items":[`, so a search for
    // entries that ignores JSON strings would split this one in the wrong place.
    ClipHistory::Item tricky = item(R"(a "quoted" {brace} [bracket] \ and "items":[)", true);
    tricky.html = QStringLiteral("<p>}]</p>");
    h.items = {item("first", true), tricky, item("third"), item("fourth")};
    const QByteArray whole = ClipHistoryFile::encode(h);
    // Points at the opening quote of the last text; three bytes further is inside the word. The
    // check below matters because indexOf gives -1 when nothing is found, and the cut would then
    // fall near the start.
    const qsizetype fourth = whole.indexOf("\"fourth\"");
    ASSERT_GT(fourth, 0);

    QJsonObject root = QJsonDocument::fromJson(whole).object();
    QJsonArray items = root.value("items").toArray();
    QJsonObject wrong = items.at(2).toObject();
    wrong.insert("pinned", "yes");
    // Qt's JSON types hand out copies, so the changed entry has to be put back into the array and
    // the array into the root.
    items.replace(2, wrong);
    root.insert("items", items);
    const QByteArray oneWrongTyped = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // The root still holds the wrong-typed third entry, so the "no limit" bytes carry both faults
    // and "third" is missing from what is expected there too.
    root.remove("limit");
    const QByteArray noLimit = QJsonDocument(root).toJson(QJsonDocument::Compact);

    const struct {
        const char* why;
        QByteArray bytes;
        QStringList texts;
    } cases[] = {
        {"one item with a wrong-typed field", oneWrongTyped, {"first", tricky.text, "fourth"}},
        {"no limit", noLimit, {"first", tricky.text, "fourth"}},
        {"cut inside the last item", whole.left(fourth + 3), {"first", tricky.text, "third"}},
        {"cut inside a text", whole.left(whole.indexOf("{brace}")), {"first"}},
        {"cut before any item", whole.left(whole.indexOf('[') + 1), {}},
        {"not JSON at all", "\x01\x02 nothing", {}},
        {"an array", "[]", {}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ClipHistoryFile::decode(c.bytes)) << c.why;
        const auto kept = ClipHistoryFile::salvage(c.bytes);
        EXPECT_EQ(texts(kept), c.texts) << c.why;
        // Compares the whole first item, not just its text. The guard is needed because front() on
        // an empty vector is undefined.
        if (!kept.empty()) EXPECT_EQ(kept.front(), h.items.front()) << c.why << ": ids, pins and times stay";
    }
    EXPECT_EQ(ClipHistoryFile::salvage(whole), h.items) << "an intact file gives all of it";
}

// The writer at its most: entries of text at the largest size a copy may be, every byte one that
// JSON writes as six, an application name likewise, at the largest limit. The reader's bound
// takes all of it, so a history the app wrote never reads as damaged.
TEST(ClipHistoryFile, theReaderTakesTheLargestHistoryTheWriterCanWrite)
{
    ClipHistory::Item worst =
        ClipHistory::Item::make(QString(ClipHistory::maxItemBytes, QChar(1)), std::nullopt,
                                QString(ClipHistory::maxAppLength, QChar(2)), -1.7976931348623157e308);
    ASSERT_TRUE(ClipHistory::fits(worst.text, worst.html));
    // The lowest int, written as a subtraction because 2147483648 does not fit an int literal.
    // With its sign it takes 11 characters, the longest an int limit can be.
    ClipHistory one(-2147483647 - 1);
    one.items = {worst};
    const QByteArray bytes = ClipHistoryFile::encode(one);
    // An empty history with the same limit is all envelope; taking its size from that of the
    // one-entry file leaves the bytes of the entry alone.
    const std::uintmax_t envelope =
        std::uintmax_t(ClipHistoryFile::encode(ClipHistory(-2147483647 - 1)).size());
    const std::uintmax_t entry = std::uintmax_t(bytes.size()) - envelope;
    EXPECT_LE(entry, ClipHistoryFile::maxItemFileBytes);
    // The `+ 1` is the comma after each entry. The last entry has none, so the sum errs by one
    // byte on the large side.
    EXPECT_GE(ClipHistoryFile::maxFileBytes, std::uintmax_t(ClipHistory::maxLimit) * (entry + 1) + envelope);
    const auto read = ClipHistoryFile::decode(bytes);
    ASSERT_TRUE(read) << "the largest entry reads back";
    EXPECT_EQ(read->items, one.items);

    // An HTML form with it shares the same bound, and a name longer than kept is cut.
    worst.text = QString(ClipHistory::maxItemBytes / 2, QChar(1));
    // A quote takes two bytes in JSON where the control characters of the text take six, but the
    // entry now also carries an html key.
    worst.html = QString(ClipHistory::maxItemBytes / 2, u'"');
    one.items = {worst};
    EXPECT_LE(std::uintmax_t(ClipHistoryFile::encode(one).size()) - envelope,
              ClipHistoryFile::maxItemFileBytes);
    EXPECT_EQ(ClipHistory::appName(QString(300, u'a')).size(), ClipHistory::maxAppLength);
    // The emoji is two UTF-16 units. Placed after maxAppLength - 1 letters, it would be split by a
    // cut at the limit, so it goes whole and the name ends one unit short.
    const QString pair = QStringLiteral("\U0001F600");
    EXPECT_EQ(ClipHistory::appName(QString(ClipHistory::maxAppLength - 1, u'a') + pair),
              QString(ClipHistory::maxAppLength - 1, u'a'))
        << "never half a surrogate pair";
}

// Nothing the app can't have written is taken whole: more entries than the largest limit, or an
// entry larger than a copy may be. What reads of it is kept, in order.
TEST(ClipHistoryFile, aFileBeyondWhatTheAppWritesKeepsTheEntriesThatFit)
{
    ClipHistory many(50);
    // Filling `items` directly avoids the trimming in `add`, and `encode` writes all the entries
    // even though the history's own limit is 50.
    for (int i = 0; i < ClipHistory::maxLimit + 5; ++i)
        many.items.push_back(item(QString::number(i)));
    const QByteArray manyBytes = ClipHistoryFile::encode(many);
    EXPECT_FALSE(ClipHistoryFile::decode(manyBytes));
    const auto kept = ClipHistoryFile::salvage(manyBytes);
    ASSERT_EQ(kept.size(), size_t(ClipHistory::maxLimit));
    EXPECT_EQ(kept.front(), many.items.front());
    EXPECT_EQ(kept.back(), many.items[size_t(ClipHistory::maxLimit) - 1]);

    ClipHistory big(50);
    // Only the middle entry is too large, by one byte. It is skipped and reading goes on to the
    // entry after it.
    big.items = {item("before"), item(QString(ClipHistory::maxItemBytes + 1, u'x')), item("after")};
    const QByteArray bigBytes = ClipHistoryFile::encode(big);
    EXPECT_FALSE(ClipHistoryFile::decode(bigBytes));
    EXPECT_EQ(texts(ClipHistoryFile::salvage(bigBytes)), (QStringList{"before", "after"}));
}

// The file is read as it arrives, in pieces of any size: the same history, or the same entries
// kept, as from the bytes in one piece.
TEST(ClipHistoryFile, readingInPiecesReadsAsTheWhole)
{
    ClipHistory h(25);
    ClipHistory::Item tricky = item(R"(a "quoted" {brace} [bracket] \ and "items":[)", true);
    tricky.html = QStringLiteral("<p>}]\\\"</p>");
    tricky.app = QStringLiteral("Editor \u00e9");
    // The long text spans at least 18 pieces of 4096 bytes, so even the largest piece size has to
    // carry a string from one feed to the next.
    h.items = {item("first", true), tricky, item(QString(70000, u'z')), item("fourth")};
    const QByteArray whole = ClipHistoryFile::encode(h);
    QJsonObject root = QJsonDocument::fromJson(whole).object();
    // The length is given because the key contains a NUL. A comparison that stopped there would
    // take it for the real "items" key.
    root.insert(QString::fromUtf8("items\0", 6), 1);
    // This "items" key sits deeper in the document and must not be read as the history's own list.
    root.insert("other", QJsonArray{QJsonObject{{"items", QJsonArray{QJsonObject{{"text", "no"}}}}}});
    const QByteArray extraKeys = QJsonDocument(root).toJson(QJsonDocument::Compact);
    const QByteArray escapedKey = QByteArray(whole).replace("\"items\"", "\"it\\u0065ms\"");
    const QByteArray spaced = QJsonDocument::fromJson(whole).toJson(QJsonDocument::Indented);

    for (const QByteArray& bytes :
         {whole, extraKeys, escapedKey, spaced, whole.left(whole.size() - 40), whole + "x", "[]" + whole}) {
        const auto expected = ClipHistoryFile::decode(bytes);
        const auto expectedKept = ClipHistoryFile::salvage(bytes);
        // The small sizes split escapes and the two bytes of "é" across feeds.
        for (const size_t piece : {size_t(1), size_t(3), size_t(7), size_t(4096)}) {
            // A reader carries its state from feed to feed, so each run needs a new one.
            ClipHistoryFile::Reader reader;
            for (qsizetype at = 0; at < bytes.size(); at += qsizetype(piece))
                reader.feed(
                    std::string_view(bytes.constData() + at, std::min(piece, size_t(bytes.size() - at))));
            const auto read = reader.finish();
            EXPECT_EQ(read, expected) << "pieces of " << piece << ": " << bytes.left(60).constData();
            // An accepted file gives its entries through the result of `finish`; `salvaged` is
            // asked only after a refusal.
            EXPECT_EQ(read ? read->items : reader.salvaged(), expectedKept) << "pieces of " << piece;
        }
    }
    EXPECT_EQ(ClipHistoryFile::decode(whole), h);
    EXPECT_EQ(ClipHistoryFile::decode(extraKeys), h) << "other keys are no harm";
    EXPECT_EQ(ClipHistoryFile::decode(escapedKey), h) << "a key escaped is the same key";
    EXPECT_EQ(ClipHistoryFile::decode(spaced), h);
    EXPECT_FALSE(ClipHistoryFile::decode(whole + "x"));
    EXPECT_EQ(ClipHistoryFile::salvage(whole + "x"), h.items);
}

// Written one entry at a time, the file is what one JSON document of it would be.
TEST(ClipHistoryFile, writesTheDocumentAsOneJsonWriterWould)
{
    ClipHistory h(-3);
    auto a = item("one\n\"two\" \u00e9\U0001F600", true);
    a.html = QStringLiteral("<p>one</p>");
    a.app = QStringLiteral("Editor");
    a.copied = 787654321.125;
    h.items = {a, item("plain")};
    // The empty history covers an empty array, and the limit of -3 shows that a negative number is
    // written as it stands.
    for (const ClipHistory& history : {h, ClipHistory(50)}) {
        QJsonArray items;
        for (const auto& i : history.items) {
            // QJsonObject keeps its keys sorted, so adding html and app later does not change the
            // output. `encode` has to write its keys in that same order for the bytes to match.
            QJsonObject o{{"id", i.id.toString(QUuid::WithoutBraces).toUpper()},
                          {"text", i.text},
                          {"copied", i.copied},
                          {"pinned", i.pinned}};
            if (i.html) o.insert("html", *i.html);
            if (i.app) o.insert("app", *i.app);
            items.append(o);
        }
        const QJsonObject root{{"items", items}, {"limit", history.limit}};
        EXPECT_EQ(ClipHistoryFile::encode(history), QJsonDocument(root).toJson(QJsonDocument::Compact));
    }
}
