/*
 * Pins the JSON that the journal is stored as, from both directions. A fixed entry is encoded and
 * compared byte for byte, further entries go through encode and back through decode, and
 * handwritten texts show what the reader tolerates. Decode returns an optional list: a damaged
 * identity costs an entry just its identity, while the faults in the table at the end make it
 * refuse the whole text.
 */
#include "KettlewingKit/Journal/JournalEntry.h"

#include <gtest/gtest.h>

namespace {

JournalEntry sample()
{
    JournalEntry e;
    e.id = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4061-8272-839495A6B7C8"));
    e.date = 787654321.125;
    e.kind = JournalEntry::Kind::trashed;
    e.from = "/home/ann/Documents/a \"quoted\"\\name.txt";
    e.to = "/home/ann/.local/share/Trash/files/a.txt";
    e.isFolder = false;
    e.undone = true;
    return e;
}

TEST(JournalFile, writesKeysInOrderCompactly)
{
    // The sample sets no inode, and no identity key appears in the expected text.
    EXPECT_EQ(
        JournalFile::encode({sample()}).toStdString(),
        R"([{"id":"0A1B2C3D-4E5F-4061-8272-839495A6B7C8","date":787654321.125,"kind":"trashed",)"
        R"("from":"/home/ann/Documents/a \"quoted\"\\name.txt","to":"/home/ann/.local/share/Trash/files/a.txt",)"
        R"("isFolder":false,"undone":true}])");
    EXPECT_EQ(JournalFile::encode({}).toStdString(), "[]");
}

TEST(JournalFile, readsBackWhatItWrites)
{
    auto a = sample();
    // These values strain the round trip: a third has no finite decimal form, so the date needs
    // enough digits to read back equal, the newline and tab must be escaped, and the inode needs
    // more than 32 bits.
    auto b = JournalEntry::make(1.0 / 3, JournalEntry::Kind::renamed, "/h/\xe2\x82\xac\n", "/h/tab\tx", true,
                                64769, 1ull << 60);
    const auto back = JournalFile::decode(JournalFile::encode({a, b}));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (std::vector<JournalEntry>{a, b}));
}

TEST(JournalFile, acceptsEscapedSlashesAndOtherKeys)
{
    // Keys come in reverse order, the id is in lower case and the date has no fraction, yet the
    // entry must load.
    const auto back = JournalFile::decode(
        R"([{"extra":1,"undone":false,"isFolder":true,"to":"\/b","from":"\/a","kind":"moved","date":3,)"
        R"("id":"0a1b2c3d-4e5f-4061-8272-839495a6b7c8"}])");
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ((*back)[0].from, "/a");
    EXPECT_EQ((*back)[0].kind, JournalEntry::Kind::moved);
}

// An identity that isn't two whole numbers, or names inode 0, counts as unknown, so the entry
// writes back as it reads.
TEST(JournalFile, anIdentityThatDoesNotReadIsUnknown)
{
    // The second text holds a JSON escape for a NUL character followed by 4, so a number parser
    // that stops at NUL would take it for a shorter number. The last one is the control that must
    // read.
    for (const QByteArray& identity : {QByteArray("64769:0"), QByteArray("64769:0\\u00004"),
                                       QByteArray("1:x"), QByteArray(":5"), QByteArray("64769:1234")}) {
        const auto back = JournalFile::decode(
            R"([{"id":"0A1B2C3D-4E5F-4061-8272-839495A6B7C8","date":3,"kind":"moved","from":"/a","to":"/b",)"
            R"("isFolder":false,"undone":false,"identity":")" +
            identity + R"("}])");
        ASSERT_TRUE(back) << identity.constData();
        const bool known = identity == "64769:1234";
        EXPECT_EQ((*back)[0].inode != 0, known) << identity.constData();
        EXPECT_EQ(JournalFile::decode(JournalFile::encode(*back)), back) << identity.constData();
    }
}

struct Bad {
    const char* name;
    const char* json;
};

class UnreadableFile : public ::testing::TestWithParam<Bad> {};

TEST_P(UnreadableFile, isRefusedWhole)
{
    // Comparing with nullopt matters, because an empty list would mean a readable journal without
    // entries, as "[]" gives.
    EXPECT_EQ(JournalFile::decode(GetParam().json), std::nullopt);
}

// A macro, so that the literal can be joined to its neighbours at compile time.
#define GOOD_ENTRY                                                                                           \
    R"({"id":"0A1B2C3D-4E5F-4061-8272-839495A6B7C8","date":1,"kind":"moved","from":"/a","to":"/b","isFolder":false,"undone":false})"
// The first case puts a good entry ahead of the bad one, which shows that no partial list comes
// back. In shortId the last group has 11 digits instead of 12.
INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableFile,
    ::testing::Values(
        Bad{"missingUndone",
            "[" GOOD_ENTRY
            R"(,{"id":"0A1B2C3D-4E5F-4061-8272-839495A6B7C9","date":1,"kind":"moved","from":"/a","to":"/b","isFolder":false}])"},
        Bad{"unknownKind",
            R"([{"id":"0A1B2C3D-4E5F-4061-8272-839495A6B7C8","date":1,"kind":"copied","from":"/a","to":"/b","isFolder":false,"undone":false}])"},
        Bad{"dateAsText",
            R"([{"id":"0A1B2C3D-4E5F-4061-8272-839495A6B7C8","date":"1","kind":"moved","from":"/a","to":"/b","isFolder":false,"undone":false}])"},
        Bad{"shortId",
            R"([{"id":"0A1B2C3D-4E5F-4061-8272-839495A6B7C","date":1,"kind":"moved","from":"/a","to":"/b","isFolder":false,"undone":false}])"},
        Bad{"notAnArray", "{}"}, Bad{"truncated", "[" GOOD_ENTRY}, Bad{"elementNotObject", "[1]"},
        Bad{"empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
