/*
 * Checks how StampLibrary lists, draws, installs and removes stamps, with real files in a
 * temporary folder for each test. The fixture lays out Stamps, which the library manages, a Trash,
 * and outside, where pictures and packs to be added are built. Tests either put files into Stamps
 * before make(), so the library's first scan finds them, or hand paths from outside to addPicture
 * and addPack. Those two return nullopt on success and a message on refusal. Results are read back
 * both through the library and from the folder itself, so a leftover file is noticed as well as a
 * wrong answer.
 */
#include "Kettlewing/Stage/StampLibrary.h"

#include "Platform/Fake/FakeImageDecoder.h"
#include "Platform/Fake/FakeTrash.h"
#include "Platform/Fake/FaultyFileOperations.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Linux/QtImageDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

// GoogleTest finds PrintTo by argument-dependent lookup. QString lives in the global namespace, so
// these overloads must too; inside the unnamed namespace below they would not be found and
// failures would print raw bytes or elements.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join(", ").toStdString() << ']';
}

namespace {
// Encodes a one-colour picture in memory, so that tests need no picture files of their own.
QByteArray png(int w, int h, QColor color = Qt::red)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const QByteArray tinySvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><circle cx="5" cy="5" r="4"/></svg>)";

// Replaces the file if it exists and makes missing parent folders, so a test may write into Stamps
// before the library has made it. The ASSERT needs a void function, and on failure it leaves only
// this helper: the calling test runs on.
void write(const fs::path& file, const QByteArray& bytes)
{
    fs::create_directories(file.parent_path());
    QFile f(QString::fromStdString(file.string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Each pair is an id and a file name, and the id serves as the display name too: {"a", "a.png"}
// becomes {"id":"a","name":"a","file":"a.png"}. Nothing is escaped, so quotes or backslashes in
// the arguments would give broken JSON. With tint set, every entry carries "tint":true.
QByteArray stampsJson(const char* name, const QList<QPair<const char*, const char*>>& entries,
                      bool tint = false)
{
    QByteArray s = QByteArray(R"({"format":"stage-stamps","version":1,"name":")") + name + R"(","stamps":[)";
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i) s += ',';
        s += QByteArray(R"({"id":")") + entries[i].first + R"(","name":")" + entries[i].first +
             R"(","file":")" + entries[i].second + '"' + (tint ? R"(,"tint":true)" : "") + '}';
    }
    return s + "]}";
}

// Every name in a folder, hidden ones too.
QStringList listing(const fs::path& folder)
{
    // A folder that can't be opened gives an empty list rather than an exception, so an empty
    // result doesn't prove that the folder exists. The sort is needed because directory order is
    // unspecified.
    QStringList names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names << QString::fromStdString(it->path().filename().string());
    names.sort();
    return names;
}

QStringList ids(const QList<StampLibrary::Entry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out << e.id;
    return out;
}
} // namespace

class StampLibraryTest : public ::testing::Test {
protected:
    // Stamps is deliberately not made here, since making it is the library's job and the first
    // test checks that. If the ASSERT fails, GoogleTest skips the test body.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        stamps = root / "Stamps";
        outside = root / "outside";
        fs::create_directories(outside);
        // Wraps the real operations, so files are truly copied and moved unless a test asks for a
        // certain call to fail.
        files = std::make_shared<FaultyFileOperations>(std::make_shared<LinuxFileOperations>());
        trash = std::make_shared<FakeTrash>(root / "Trash");
    }

    // The library shares files and trash with the fixture, so a test can still arrange a failure
    // or read what was trashed after the library is built. Files put into Stamps by hand after
    // this call need a reload() to be listed.
    std::unique_ptr<StampLibrary>
    make(std::shared_ptr<ImageDecoder> decoder = std::make_shared<QtImageDecoder>())
    {
        return std::make_unique<StampLibrary>(stamps, files, trash, std::move(decoder));
    }

    // A pack folder outside the library, with its pictures.
    fs::path pack(const char* folderName, const QByteArray& json,
                  const QList<QPair<const char*, QByteArray>>& pictures)
    {
        // The pictures need not match the JSON: tests leave one out, or add one it doesn't name,
        // to build faulty packs. The folder name is used as given, with or without the
        // .stagestamps extension.
        const fs::path folder = outside / folderName;
        write(folder / "stamps.json", json);
        for (const auto& [name, bytes] : pictures)
            write(folder / name, bytes);
        return folder;
    }

    // Declared first and so destroyed last: it deletes the whole tree once the members that work
    // inside it are gone.
    QTemporaryDir dir;
    fs::path root, stamps, outside;
    std::shared_ptr<FaultyFileOperations> files;
    std::shared_ptr<FakeTrash> trash;
};

TEST_F(StampLibraryTest, emptyFolderListsTheBuiltInStampsAndIsMade)
{
    const auto library = make();
    EXPECT_TRUE(fs::is_directory(stamps));
    const auto all = library->all();
    // Later tests skip the built-in stamps with mid(24), so a change in their number must be made
    // there too.
    ASSERT_EQ(all.size(), 24);
    EXPECT_EQ(all.first(), (StampLibrary::Entry{"tick", "Tick", "Stage"}));
    for (const auto& e : all)
        EXPECT_EQ(e.source, "Stage");
    EXPECT_EQ(StampLibrary::defaultFolder().filename(), "Stamps");
}

TEST_F(StampLibraryTest, ownPicturesInFileManagerOrderAndPacksByName)
{
    // The content "x" is no picture, yet four of these get listed: the scan goes by file name and
    // leaves decoding to look(). The text file and the hidden staging name must not appear.
    for (const char* name : {"b.png", "A.svg", "c10.pdf", "c9.pdf", "notes.txt", ".hidden.staging"})
        write(stamps / name, "x");
    // The link's target is never created; the last check makes sure that a link is not listed
    // under its own name.
    fs::create_symlink(outside / "elsewhere.png", stamps / "link.png");
    pack("Zoo.stagestamps", stampsJson("Zoo", {{"lion", "lion.png"}}), {{"lion.png", png(4, 4)}});
    pack("art.stagestamps", stampsJson("art", {{"easel", "easel.png"}}), {{"easel.png", png(4, 4)}});
    pack("Broken.stagestamps", stampsJson("Broken", {{"a", "gone.png"}}), {});
    // Moved in by hand rather than through addPack, so the scan itself has to leave out Broken,
    // whose JSON names a picture that isn't there.
    for (const char* p : {"Zoo.stagestamps", "art.stagestamps", "Broken.stagestamps"})
        fs::rename(outside / p, stamps / p);

    const auto library = make();
    // c9 comes before c10 because runs of digits compare as numbers; a plain text sort would swap
    // them.
    EXPECT_EQ(ids(library->custom()), (QStringList{"custom.A", "custom.b", "custom.c9", "custom.c10"}));
    EXPECT_EQ(library->custom().first().source, "Yours");
    ASSERT_EQ(library->packs().size(), 2);
    EXPECT_EQ(library->packs()[0].pack.name, "Zoo");
    EXPECT_EQ(library->packs()[1].id, "art.stagestamps");
    // Pictures come before packs. A pack's prefix is in lower case, so lion in Zoo becomes
    // pack-zoo.lion, while a picture keeps its case, as in custom.A.
    EXPECT_EQ(ids(library->all().mid(24)), (QStringList{"custom.A", "custom.b", "custom.c9", "custom.c10",
                                                        "pack-zoo.lion", "pack-art.easel"}));
    EXPECT_EQ(library->all().last().source, "art");
    EXPECT_TRUE(library->knows("pack-zoo.lion"));
    EXPECT_FALSE(library->knows("custom.link"));
}

TEST_F(StampLibraryTest, looksOfEachKindWithACacheThatRetriesFailures)
{
    write(stamps / "mine.png", FakeImageDecoder::picture(20, 10, "#00ff00"));
    write(stamps / "bad.png", "junk");
    write(stamps / "unseen.png", FakeImageDecoder::picture(4, 4));
    const fs::path p = pack("Science.stagestamps", stampsJson("Science", {{"beaker", "beaker.png"}}, true),
                            {{"beaker.png", FakeImageDecoder::picture(8, 8)}});
    fs::rename(p, stamps / "Science.stagestamps");
    // The fake decoder counts its file reads, which is how the cache can be observed from outside.
    const auto decoder = std::make_shared<FakeImageDecoder>();
    const auto library = make(decoder);

    EXPECT_EQ(library->look("tick").kind, StampLibrary::Look::Kind::symbol);
    EXPECT_EQ(library->look("tick").text, "checkmark");
    EXPECT_EQ(library->look("nice-work").kind, StampLibrary::Look::Kind::word);
    EXPECT_EQ(library->look("nice-work").text, "Nice work");
    EXPECT_EQ(library->look("nobody").kind, StampLibrary::Look::Kind::missing);

    const auto mine = library->look("custom.mine");
    ASSERT_EQ(mine.kind, StampLibrary::Look::Kind::picture);
    EXPECT_EQ(mine.image.size(), QSize(20, 10));
    EXPECT_FALSE(mine.tint);
    EXPECT_TRUE(library->look("pack-science.beaker").tint);

    // Both pictures looked at so far are cached by now. Looking at mine again must add no read,
    // while the two looks at bad add one each, because a failure isn't remembered: reads + 2 in
    // all.
    const int reads = decoder->fileReads;
    library->look("custom.mine");
    EXPECT_EQ(decoder->fileReads, reads);
    EXPECT_EQ(library->look("custom.bad").kind, StampLibrary::Look::Kind::missing);
    EXPECT_EQ(library->look("custom.bad").kind, StampLibrary::Look::Kind::missing);
    EXPECT_EQ(decoder->fileReads, reads + 2);

    // Gone behind the library's back: an uncached id is missing, a cached one still draws.
    fs::remove(stamps / "unseen.png");
    EXPECT_EQ(library->look("custom.unseen").kind, StampLibrary::Look::Kind::missing);
    fs::remove(stamps / "mine.png");
    EXPECT_EQ(library->look("custom.mine").kind, StampLibrary::Look::Kind::picture);
}

TEST_F(StampLibraryTest, addPictureChecksThenReplacesAndRescans)
{
    const auto library = make();
    // Watches the refusals below: a rejected picture must not announce a change.
    QSignalSpy changed(library.get(), &StampLibrary::changed);
    // The bytes are a valid PNG, so only the extension can be the reason for refusal; junk.png
    // below is the opposite case, a good extension on bytes that don't decode.
    write(outside / "a.gif", png(2, 2));
    EXPECT_EQ(library->addPicture(outside / "a.gif"), "Stamps can be PNG, SVG or PDF pictures.");
    write(outside / "a.jpeg", png(2, 2));
    EXPECT_EQ(library->addPicture(outside / "a.jpeg"), "Stamps can be PNG, SVG or PDF pictures.");
    write(outside / "junk.png", "junk");
    EXPECT_EQ(library->addPicture(outside / "junk.png"), "That picture couldn't be read.");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(listing(stamps).isEmpty());

    write(outside / "Dot.PNG", png(3, 3, Qt::red));
    // The extension is matched whatever its case, and the id keeps the case of the file's base
    // name.
    EXPECT_EQ(library->addPicture(outside / "Dot.PNG"), std::nullopt);
    EXPECT_EQ(ids(library->custom()), QStringList{"custom.Dot"});
    EXPECT_EQ(library->look("custom.Dot").image.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_TRUE(fs::exists(outside / "Dot.PNG"));

    // The same name again replaces the picture, and the look shows the new one.
    write(outside / "Dot.PNG", png(3, 3, Qt::blue));
    // The first look cached the red picture under this same id, so the library has to drop that
    // entry on replacement or the old colour would still be drawn.
    EXPECT_EQ(library->addPicture(outside / "Dot.PNG"), std::nullopt);
    EXPECT_EQ(library->look("custom.Dot").image.pixelColor(1, 1), QColor(Qt::blue));
    EXPECT_EQ(listing(stamps), QStringList{"Dot.PNG"});

    // Picked from the Stamps folder itself: nothing is lost.
    EXPECT_EQ(library->addPicture(stamps / "Dot.PNG"), std::nullopt);
    EXPECT_EQ(listing(stamps), QStringList{"Dot.PNG"});
    EXPECT_EQ(library->look("custom.Dot").kind, StampLibrary::Look::Kind::picture);
}

TEST_F(StampLibraryTest, aFailedCopyOrMoveKeepsTheInstalledCopy)
{
    const auto library = make();
    write(outside / "keep.png", png(3, 3, Qt::red));
    ASSERT_EQ(library->addPicture(outside / "keep.png"), std::nullopt);
    write(outside / "keep.png", png(3, 3, Qt::blue));

    // Calls are counted from here, not from the start: the first addPicture has already copied
    // once, and call 1 is the next copy. The injected text comes back as the message.
    files->failCall(FaultyFileOperations::Op::copy, 1, FileOperations::Error::other, "The disk is full.");
    EXPECT_EQ(library->addPicture(outside / "keep.png"), "The disk is full.");
    EXPECT_EQ(listing(stamps), QStringList{"keep.png"});
    EXPECT_EQ(library->look("custom.keep").image.pixelColor(1, 1), QColor(Qt::red));

    // The new copy can't be put in place: the old one comes back.
    files->failCall(FaultyFileOperations::Op::move, 2);
    EXPECT_EQ(library->addPicture(outside / "keep.png"), "Injected failure.");
    EXPECT_EQ(listing(stamps), QStringList{"keep.png"});
    EXPECT_EQ(library->look("custom.keep").image.pixelColor(1, 1), QColor(Qt::red));
}

TEST_F(StampLibraryTest, addPackInstallsOnceUnderItsExtension)
{
    const auto library = make();
    const fs::path noJson = outside / "Loose";
    write(noJson / "a.png", png(2, 2));
    EXPECT_EQ(library->addPack(noJson), "That folder has no stamps.json.");

    const fs::path science =
        pack("Science", stampsJson("Science", {{"beaker", "beaker.png"}, {"flask", "flask.svg"}}),
             {{"beaker.png", png(4, 4)}, {"flask.svg", tinySvg}, {"notes.txt", "hello"}});
    EXPECT_EQ(library->addPack(science), std::nullopt);
    // Adding the same pack again succeeds and still leaves one folder, without a numbered second
    // copy.
    EXPECT_EQ(library->addPack(science), std::nullopt);
    EXPECT_EQ(listing(stamps), QStringList{"Science.stagestamps"});
    // Only stamps.json and the pictures it names were copied.
    EXPECT_EQ(listing(stamps / "Science.stagestamps"),
              (QStringList{"beaker.png", "flask.svg", "stamps.json"}));
    EXPECT_EQ(ids(library->all().mid(24)), (QStringList{"pack-science.beaker", "pack-science.flask"}));
    EXPECT_EQ(library->look("pack-science.flask").kind, StampLibrary::Look::Kind::picture);

    // A pack that fails its check says why, and the library stays as it was.
    const fs::path missing = pack("Gaps.stagestamps", stampsJson("Gaps", {{"a", "a.png"}, {"b", "b.png"}}),
                                  {{"a.png", png(2, 2)}});
    EXPECT_EQ(library->addPack(missing), QStringLiteral("\u201Cb.png\u201D isn't in the pack."));

    // The third picture isn't one: its name is given and nothing is copied.
    const fs::path third =
        pack("Third.stagestamps", stampsJson("Third", {{"a", "a.png"}, {"b", "b.png"}, {"c", "c.png"}}),
             {{"a.png", png(2, 2)}, {"b.png", png(2, 2)}, {"c.png", "not a picture"}});
    // The two good pictures come first, so an install that copied while checking would leave them
    // behind; every picture has to pass before the first copy.
    EXPECT_EQ(library->addPack(third), QStringLiteral("\u201Cc.png\u201D couldn't be read as a picture."));
    EXPECT_EQ(listing(stamps), QStringList{"Science.stagestamps"});

    // Removal goes to the Trash.
    library->removePack(library->packs().first());
    EXPECT_TRUE(library->packs().isEmpty());
    ASSERT_EQ(trash->trashed.size(), 1u);
    EXPECT_EQ(trash->trashed.front(), stamps / "Science.stagestamps");
}

TEST_F(StampLibraryTest, aHostilePackInstallsNothingAndSaysWhy)
{
    const auto library = make();
    write(outside / "private.png", png(4, 4));

    // A picture that is a link to a file outside the pack.
    const fs::path linked = pack("Linked", stampsJson("Linked", {{"a", "a.png"}}), {});
    // The target is a good picture, so the refusal can only be due to the link. It gets the same
    // message as a file that isn't there.
    fs::create_symlink(outside / "private.png", linked / "a.png");
    EXPECT_EQ(library->addPack(linked), QStringLiteral("\u201Ca.png\u201D isn't in the pack."));

    // stamps.json itself a link.
    const fs::path linkedJson = outside / "LinkedJson";
    write(outside / "elsewhere.json", stampsJson("X", {{"a", "a.png"}}));
    write(linkedJson / "a.png", png(2, 2));
    fs::create_symlink(outside / "elsewhere.json", linkedJson / "stamps.json");
    EXPECT_EQ(library->addPack(linkedJson), "That folder has no stamps.json.");

    // A picture with far too many pixels.
    QImage huge(5000, 5000, QImage::Format_Mono);
    huge.fill(0);
    QByteArray hugePng;
    QBuffer buffer(&hugePng);
    buffer.open(QIODevice::WriteOnly);
    huge.save(&buffer, "PNG");
    const fs::path bomb = pack("Bomb", stampsJson("Bomb", {{"a", "a.png"}}), {{"a.png", hugePng}});
    EXPECT_EQ(library->addPack(bomb), QStringLiteral("\u201Ca.png\u201D couldn't be read as a picture."));

    // An SVG that draws a file from outside.
    const fs::path href = pack(
        "Href", stampsJson("Href", {{"a", "a.svg"}}),
        {{"a.svg",
          QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                     R"(width="8" height="8"><image xlink:href=")") +
              QByteArray::fromStdString((outside / "private.png").string()) +
              R"(" width="8" height="8"/></svg>)"}});
    EXPECT_EQ(library->addPack(href), QStringLiteral("\u201Ca.svg\u201D couldn't be read as a picture."));

    // A file larger than a picture may be.
    const fs::path large = pack("Large", stampsJson("Large", {{"a", "a.png"}}),
                                {{"a.png", png(2, 2) + QByteArray(StampLibrary::maxPictureBytes, '\0')}});
    EXPECT_TRUE(library->addPack(large).has_value());

    // Checked once after all five refusals. The listing includes hidden names, so a staging folder
    // left by any of them would show here.
    EXPECT_TRUE(listing(stamps).isEmpty());
    EXPECT_TRUE(library->packs().isEmpty());
}

TEST_F(StampLibraryTest, removeCustomTrashesOnlyKnownPictures)
{
    write(stamps / "mine.png", png(2, 2));
    const auto library = make();
    // An unknown id is ignored without reaching the Trash.
    library->removeCustom("custom.nobody");
    EXPECT_TRUE(trash->trashed.empty());
    library->removeCustom("custom.mine");
    EXPECT_TRUE(library->custom().isEmpty());
    ASSERT_EQ(trash->trashed.size(), 1u);
    EXPECT_FALSE(fs::exists(stamps / "mine.png"));

    // A failing Trash changes nothing and says nothing.
    write(stamps / "other.png", png(2, 2));
    // The library is already built, so without this scan custom.other would be unknown and the
    // failing Trash would never be tried.
    library->reload();
    trash->failing = true;
    library->removeCustom("custom.other");
    EXPECT_EQ(ids(library->custom()), QStringList{"custom.other"});
}
