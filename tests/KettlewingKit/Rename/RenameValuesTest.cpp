/*
 * Pins down the JSON forms and display texts that renaming relies on, and how a path on disk
 * becomes an item. Options and move batches are turned into JSON, mostly passed through real JSON
 * text, and read back, where the result must equal the start. Input that doesn't fit yields
 * nullopt as a whole, not a partly filled object. Only the item test touches the disk, in a folder
 * it gets from TestEnvironment, and no test relies on another having run.
 */
#include "KettlewingKit/Rename/RenameItem.h"
#include "KettlewingKit/Rename/RenameOptions.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(RenameOptionsTest, shouldWriteEveryKeyOfTheDefaultsAndReadThemBack)
{
    const QJsonObject json = RenameOptions().toJson();
    const QJsonObject expected =
        QJsonDocument::fromJson(
            R"({"find":"","replace":"","regex":false,"matchCase":false,"everyMatch":true,
                                         "scope":"name","textCase":"unchanged","counterStart":1,"counterStep":1,
                                         "includeFiles":true,"includeFolders":true})")
            .object();
    // Comparing whole objects also fails when a key is added, so a new option has to be entered in
    // the literal above.
    EXPECT_EQ(json, expected);
    EXPECT_EQ(RenameOptions::fromJson(json), RenameOptions());

    // All fields except includeFiles leave their defaults, so dropping one of their keys while
    // writing or reading shows up as a difference. The pattern "a(" with regex on also shows that
    // reading doesn't refuse an invalid pattern.
    RenameOptions o;
    o.find = "a(";
    o.replace = "Trip {n:2}";
    o.regex = o.matchCase = true;
    o.everyMatch = o.includeFolders = false;
    o.scope = RenameOptions::Scope::whole;
    o.textCase = RenameOptions::TextCase::sentence;
    o.counterStart = -40;
    o.counterStep = 1000;
    EXPECT_EQ(RenameOptions::fromJson(QJsonDocument::fromJson(QJsonDocument(o.toJson()).toJson()).object()),
              o);
}

TEST(RenameOptionsTest, shouldReadNothingOfAValueWithAnyKeyMissingOrWrong)
{
    const QJsonObject good = RenameOptions().toJson();
    // Takes the keys from the written JSON itself, so a new option is covered here without a
    // change.
    for (const QString& key : good.keys()) {
        QJsonObject missing = good;
        missing.remove(key);
        EXPECT_EQ(RenameOptions::fromJson(missing), std::nullopt) << key.toStdString();
    }
    auto changed = [&](const char* key, QJsonValue v) {
        QJsonObject o = good;
        o.insert(key, v);
        return RenameOptions::fromJson(o);
    };
    EXPECT_EQ(changed("textCase", "Title"), std::nullopt);
    EXPECT_EQ(changed("scope", "Name"), std::nullopt);
    EXPECT_EQ(changed("regex", 1), std::nullopt);
    EXPECT_EQ(changed("find", QJsonValue::Null), std::nullopt);
    EXPECT_EQ(changed("counterStart", 1.5), std::nullopt);
    EXPECT_EQ(changed("counterStep", "1"), std::nullopt);
    // A double like 1e300 doesn't fit an integer and converting it would be undefined, so the
    // range has to be checked before the conversion.
    EXPECT_EQ(changed("counterStep", 1e300), std::nullopt);
    EXPECT_EQ(RenameOptions::fromJson(QJsonArray{}), std::nullopt);
    // The counterpart to "Title" above: only the case differs, which shows that the spelling
    // caused the refusal and not the helper.
    EXPECT_TRUE(changed("textCase", "title"));
}

TEST(RenameOptionsTest, shouldNameTheCasesAsThePickersShowThem)
{
    QStringList titles;
    for (auto s : RenameOptions::allScopes)
        titles << RenameOptions::title(s);
    for (auto c : RenameOptions::allTextCases)
        titles << RenameOptions::title(c);
    EXPECT_EQ(titles, (QStringList{"Name", "Extension", "Name and extension", "Unchanged", "lowercase",
                                   "UPPERCASE", "Title Case", "Sentence case"}));
}

TEST(RenameErrorTest, shouldDescribeItself)
{
    EXPECT_EQ(RenameError::badPattern("a(").description(), "The pattern isn't valid: a(");
    EXPECT_EQ(RenameError::failed("x.txt appeared while renaming.").description(),
              "x.txt appeared while renaming.");
}

TEST(RenameMoveTest, shouldReadTheTwoPathShapeAndKeepBytesAndIdentity)
{
    const auto plain =
        RenameMove::batchFromJson(QJsonDocument::fromJson(R"([{"from":"/a/1","to":"/a/2"}])").array());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->at(0), (RenameMove{"/a/1", "/a/2", std::nullopt}));

    // The bytes e9 and ff fe aren't valid UTF-8, so paths put into JSON as plain strings would
    // come back altered. The two largest identity numbers lie above 2^53, where a JSON number held
    // as a double loses its last digits. The second move checks that a missing identity stays
    // missing.
    const std::vector<RenameMove> batch{
        {"/d/caf\xe9", "/d/\xff\xfe", FileIdentity{2049, 18446744073709551615u, 1718445600123456789u}},
        {"/d/b", "/d/c", std::nullopt}};
    const QByteArray text = QJsonDocument(RenameMove::toJson(batch)).toJson(QJsonDocument::Compact);
    EXPECT_EQ(RenameMove::batchFromJson(QJsonDocument::fromJson(text).array()), batch);

    EXPECT_EQ(RenameMove::batchFromJson(QJsonDocument::fromJson(R"([{"from":"/a"}])").array()), std::nullopt);
    // The identity may be left out, as in the first case, but one that is present and unreadable
    // refuses the batch instead of counting as absent.
    EXPECT_EQ(RenameMove::batchFromJson(
                  QJsonDocument::fromJson(R"([{"from":"/a","to":"/b","inode":"x"}])").array()),
              std::nullopt);
    EXPECT_EQ(RenameMove::batchFromJson(QJsonObject{}), std::nullopt);
}

TEST(RenameItemTest, shouldLoadFilesFoldersAndLinksAsThemselves)
{
    const fs::path dir = TestEnvironment::freshFolder("items");
    fs::create_directory(dir / "Photos.2024");
    std::ofstream(dir / "a.txt") << "x";
    // The link points at a folder, yet its item must not be one: load describes the link itself
    // and doesn't follow it.
    fs::create_directory_symlink(dir / "Photos.2024", dir / "link");

    const auto folder = RenameItem::load(dir / "Photos.2024");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isFolder);
    EXPECT_EQ(folder->path, dir / "Photos.2024");
    const auto file = RenameItem::load(dir / "a.txt");
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->isFolder);
    EXPECT_GT(file->modified, 1.6e9);
    // Not every file system reports a creation time, so distantPast is accepted in its place.
    EXPECT_TRUE(file->created > 1.6e9 || file->created == RenameItem::distantPast);
    const auto link = RenameItem::load(dir / "link");
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->isFolder);
    EXPECT_EQ(RenameItem::load(dir / "missing"), std::nullopt);
}
