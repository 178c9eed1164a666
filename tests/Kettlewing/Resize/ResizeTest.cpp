// Resizing one picture with a failure injected at each step (the original is never lost), and
// the Image Resizer window: its options, a run with progress, the summary.
#include "Kettlewing/Resize/ResizeEngine.h"
#include "Kettlewing/Resize/ResizeTool.h"
#include "Kettlewing/Resize/ResizeView.h"
#include "Platform/Fake/FakeDesktopOpener.h"
#include "Platform/Fake/FakeImageResizer.h"
#include "Platform/Fake/FakeTrash.h"
#include "Platform/Fake/FaultyFileOperations.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/BmpReadingResizer.h"
#include "Platform/Linux/LazyImageResizer.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Platform.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <semaphore>

namespace fs = std::filesystem;

namespace {
// Returns an empty string for a file that is missing or can't be opened, so a check such as
// starts_with fails with its message instead of throwing.
std::string read(const fs::path& p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything in a folder but the fake Trash's own.
std::set<std::string> names(const fs::path& dir)
{
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != "trash") out.insert(e.path().filename().string());
    return out;
}

// Calls the engine directly with its three helpers passed in, not through Platform. The fake image
// engine works on text that only describes a picture; the file operations are real.
class ResizeEngineTest : public ::testing::Test {
protected:
    // The content depends on w, h, type and orientation, not on the name, so the caller must make
    // the extension and the type agree.
    fs::path picture(const std::string& name, int w, int h, const char* type = "image/jpeg",
                     int orientation = 1)
    {
        std::ofstream(dir / name) << FakeImageResizer::picture(w, h, type, orientation);
        return dir / name;
    }
    ResizeOutcome resize(const fs::path& p, const ResizeOptions& o)
    {
        return ResizeEngine::resize(p, o, {pictures, files, trash});
    }
    // Leaves the size at its default, the Medium box, which turns 4000 × 3000 into 1024 × 768.
    static ResizeOptions replacing(ResizeOptions::Format format = ResizeOptions::Format::same)
    {
        ResizeOptions o;
        o.replaceOriginals = true;
        o.format = format;
        return o;
    }

    // Must stay above trash, whose initialiser uses it: members are initialised in the order they
    // are declared.
    fs::path dir = TestEnvironment::freshFolder("pictures");
    FakeImageResizer pictures;
    // Passes calls on to the real Linux operations unless fault returns an outcome for them, and
    // keeps a list of them in calls.
    FaultyFileOperations files{std::make_shared<LinuxFileOperations>()};
    FakeTrash trash{dir / "trash"};
};
} // namespace

// The rows share one folder, so they need different base names. Fit takes the smaller of the two
// scales: for 4000 × 3000 in 1366 × 768 they are 0.3415 and 0.256, giving 1024 × 768. Fill covers
// the whole box and crops, stretch takes the box as it is, and 50% of 1001 × 751 rounds the halves
// up to 501 × 376.
TEST_F(ResizeEngineTest, shouldSizeNameAndTypeTheNewPictureBesideTheOriginal)
{
    struct Case {
        const char* name;
        int w, h;
        const char* type;
        int orientation;
        // Holds either a Box, whose label may be empty, or a Percent. The label, the percentage
        // or, without a label, the size of the result goes into the new name: 4000 × 3000 fitted
        // into 1000 × 1000 is named 1000×750.
        ResizeOptions::Size size;
        ResizeOptions::Fit fit;
        ResizeOptions::Format format;
        const char* made;
        const char* written; // what the fake engine was asked to write
    } cases[] = {
        {"photo.jpg", 4000, 3000, "image/jpeg", 1, ResizeOptions::Box{1366, 768, "Medium"},
         ResizeOptions::Fit::fit, ResizeOptions::Format::same, "photo (Medium).jpg",
         "resized 1024x768 image/jpeg crop=0"},
        // Stored sideways: displayed 3000 × 4000, the box turns, the result stands upright.
        {"side.jpg", 4000, 3000, "image/jpeg", 6, ResizeOptions::Box{1366, 768, "Medium"},
         ResizeOptions::Fit::fit, ResizeOptions::Format::same, "side (Medium).jpg",
         "resized 768x1024 image/jpeg crop=0"},
        {"wide.png", 4000, 3000, "image/png", 1, ResizeOptions::Box{1000, 1000, ""}, ResizeOptions::Fit::fill,
         ResizeOptions::Format::jpeg, "wide (1000×1000).jpg", "resized 1000x1000 image/jpeg crop=1"},
        {"half.png", 1001, 751, "image/png", 1, ResizeOptions::Percent{50}, ResizeOptions::Fit::fit,
         ResizeOptions::Format::same, "half (50%).png", "resized 501x376 image/png crop=0"},
        // The engine can't write WebP: the same type becomes JPEG.
        {"web.webp", 2000, 1000, "image/webp", 1, ResizeOptions::Box{854, 480, "Small"},
         ResizeOptions::Fit::stretch, ResizeOptions::Format::same, "web (Small).jpg",
         "resized 854x480 image/jpeg crop=0"},
        {"shot.jpeg", 4000, 3000, "image/jpeg", 1, ResizeOptions::Box{1000, 1000, ""},
         ResizeOptions::Fit::fit, ResizeOptions::Format::same, "shot (1000×750).jpeg",
         "resized 1000x750 image/jpeg crop=0"},
    };
    for (const auto& c : cases) {
        ResizeOptions o;
        o.size = c.size;
        o.fit = c.fit;
        o.format = c.format;
        const fs::path p = picture(c.name, c.w, c.h, c.type, c.orientation);
        const ResizeOutcome out = resize(p, o);
        ASSERT_EQ(out.kind, ResizeOutcome::Kind::resized) << c.name << ": " << out.message.toStdString();
        EXPECT_EQ(out.path, dir / fs::u8path(c.made)) << c.name;
        EXPECT_TRUE(read(out.path).starts_with(c.written)) << c.name << ": " << read(out.path);
        EXPECT_TRUE(fs::exists(p)) << c.name;
    }
    EXPECT_TRUE(trash.trashed.empty());
    for (const auto& n : names(dir))
        EXPECT_FALSE(n.starts_with(".kwresize-")) << n;
}

// Uses a real JPEG and the real engine, because the fake one never decodes pixels. Half the bytes
// still hold the header, so the file is recognised as a picture and the failure comes only while
// decoding.
TEST_F(ResizeEngineTest, shouldFailAPictureCutShortAndWriteNothingForIt)
{
    QImage whole(400, 300, QImage::Format_RGB32);
    whole.fill(Qt::red);
    ASSERT_TRUE(whole.save(QString::fromStdString((dir / "whole.jpg").string()), "JPEG"));
    const std::string bytes = read(dir / "whole.jpg");
    fs::remove(dir / "whole.jpg");
    std::ofstream(dir / "cut.jpg", std::ios::binary) << bytes.substr(0, bytes.size() / 2);

    // The engine the program loads, from beside the test.
    LazyImageResizer engine(TestEnvironment::besideThisBinary("libKettlewingImageEngine.so"));
    for (const bool replace : {false, true}) {
        ResizeOptions o;
        o.size = ResizeOptions::Percent{50};
        o.replaceOriginals = replace;
        const ResizeOutcome out = ResizeEngine::resize(dir / "cut.jpg", o, {engine, files, trash});
        EXPECT_EQ(out.kind, ResizeOutcome::Kind::failed) << replace;
        EXPECT_EQ(out.message, "The picture couldn't be decoded") << replace;
        EXPECT_EQ(names(dir), std::set<std::string>{"cut.jpg"}) << replace;
        EXPECT_TRUE(trash.trashed.empty()) << replace;
    }
}

TEST_F(ResizeEngineTest, shouldResizeARealBmpThroughTheEngineTheProgramLoads)
{
    // Left half red, right half blue, as Qt writes BMP.
    QImage halves(40, 30, QImage::Format_RGB32);
    // Columns 0 to 19 stay red and 20 to 39 turn blue, so the border falls at column 10 of the
    // halved picture.
    halves.fill(Qt::red);
    for (int y = 0; y < 30; ++y)
        for (int x = 20; x < 40; ++x)
            halves.setPixel(x, y, qRgb(0, 0, 255));
    ASSERT_TRUE(halves.save(QString::fromStdString((dir / "scan.bmp").string()), "BMP"));
    ASSERT_EQ(read(dir / "scan.bmp").substr(0, 2), "BM");

    // The engine as the program installs it.
    BmpReadingResizer engine(
        std::make_shared<LazyImageResizer>(TestEnvironment::besideThisBinary("libKettlewingImageEngine.so")));
    ResizeOptions o;
    o.size = ResizeOptions::Percent{50};
    const ResizeOutcome out = ResizeEngine::resize(dir / "scan.bmp", o, {engine, files, trash});
    ASSERT_EQ(out.kind, ResizeOutcome::Kind::resized) << out.message.toStdString();
    // No BMP writer: the same type is saved as JPEG, as WebP is.
    EXPECT_EQ(out.path, dir / "scan (50%).jpg");
    const QImage made(QString::fromStdString(out.path.string()));
    ASSERT_EQ(made.size(), QSize(20, 15));
    // JPEG loses a little colour, so limits are used instead of exact values. Columns 3 and 16 lie
    // well away from the border at 10, where the two colours may blend.
    EXPECT_GT(qRed(made.pixel(3, 7)), 200);
    EXPECT_LT(qBlue(made.pixel(3, 7)), 60);
    EXPECT_GT(qBlue(made.pixel(16, 7)), 200);
    EXPECT_LT(qRed(made.pixel(16, 7)), 60);
    EXPECT_TRUE(fs::exists(dir / "scan.bmp"));
}

// The first four pictures are turned down before the engine is asked to write; the last two runs
// reach it and fail there. No run may leave a file behind.
TEST_F(ResizeEngineTest, shouldSkipPicturesAlreadySmallerAndRefuseWhatIsNoPictureOrTooLarge)
{
    ResizeOptions o;
    // Fill is what makes the strip too small: covering the 1366 × 768 Medium box takes the larger
    // scale, 768 / 500 = 1.536, which would enlarge it. Fit would take 1366 / 2000 = 0.683 and
    // shrink it.
    o.fit = ResizeOptions::Fit::fill;
    EXPECT_EQ(resize(picture("strip.jpg", 2000, 500), o),
              ResizeOutcome::skipped("Already smaller than that"));
    std::ofstream(dir / "notes.jpg") << "just text";
    EXPECT_EQ(resize(dir / "notes.jpg", o), ResizeOutcome::failed("Not a picture Kettlewing can read"));
    // A header claiming 30000 × 30000: nothing is decoded.
    EXPECT_EQ(resize(picture("bomb.png", 30000, 30000, "image/png"), o),
              ResizeOutcome::failed("Not enough memory for that size"));
    // Ten times 20000 × 20000 is 200000 × 200000, 40 billion pixels. onlyShrink goes off so that
    // enlarging is allowed at all.
    o.size = ResizeOptions::Percent{1000};
    o.onlyShrink = false;
    EXPECT_EQ(resize(picture("big.png", 20000, 20000, "image/png"), o),
              ResizeOutcome::failed("Not enough memory for that size"));
    // Has to stand before the two runs below, which do get as far as the engine.
    EXPECT_TRUE(pictures.jobs.empty());
    pictures.failure = ImageResizer::Failure::notSaved;
    EXPECT_EQ(resize(picture("photo.jpg", 4000, 3000), ResizeOptions()),
              ResizeOutcome::failed("The new picture couldn't be saved"));
    pictures.failure = ImageResizer::Failure::cantWrite;
    EXPECT_EQ(resize(picture("photo.jpg", 4000, 3000), ResizeOptions()),
              ResizeOutcome::failed("Can't write JPG files here"));
    EXPECT_EQ(names(dir),
              (std::set<std::string>{"strip.jpg", "notes.jpg", "bomb.png", "big.png", "photo.jpg"}));
}

// The new picture is written under a hidden name and then exchanged with the original in one step,
// so IMG_1.JPG is never missing. After the swap the hidden name holds the original, and that file
// goes to the Trash under its old name.
TEST_F(ResizeEngineTest, shouldReplaceUnderTheSameNameWithTheOriginalInTheTrash)
{
    const fs::path p = picture("IMG_1.JPG", 4000, 3000);
    std::vector<std::string> seen;
    // Runs when the original is about to enter the Trash. The first 10 characters are exactly
    // .kwresize-, which drops the rest of the hidden name, and 7 characters of content are enough
    // for the word resized.
    trash.beforeMove = [&](const fs::path& item, const fs::path& origin) {
        // The new picture already holds the name when the original leaves.
        seen.push_back(item.filename().string().substr(0, 10) + " as " + origin.filename().string() +
                       ", name holds " + read(p).substr(0, 7));
    };
    const ResizeOutcome out = resize(p, replacing());
    ASSERT_EQ(out.kind, ResizeOutcome::Kind::resized) << out.message.toStdString();
    EXPECT_EQ(out.path, p);
    EXPECT_TRUE(read(p).starts_with("resized 1024x768"));
    EXPECT_EQ(seen, std::vector<std::string>{".kwresize- as IMG_1.JPG, name holds resized"});
    ASSERT_EQ(trash.trashed, std::vector<fs::path>{p});
    EXPECT_TRUE(read(dir / "trash" / "IMG_1.JPG").starts_with("fake-picture 4000x3000"));
    EXPECT_EQ(names(dir), std::set<std::string>{"IMG_1.JPG"});
    EXPECT_EQ(files.calls.size(), 1u) << "one swap, nothing moved or removed";
}

// A new extension means a new name, so no swap is needed: the new file is moved to a free name and
// the original, still under its own, is trashed afterwards. logo.jpg is taken, so the next name is
// logo 2.jpg.
TEST_F(ResizeEngineTest, shouldPutTheNewFileInPlaceBeforeTheOriginalGoesToTheTrash)
{
    // PNG to JPEG: another name, which the new file takes first.
    const fs::path p = picture("logo.png", 4000, 3000, "image/png");
    std::ofstream(dir / "logo.jpg") << "someone else's";
    std::vector<std::string> order;
    // Used here only to watch: it notes the target of each move and returns nothing, which lets
    // the real operation run.
    files.fault = [&](const FaultyFileOperations::Call& c) -> std::optional<FileOperations::Outcome> {
        if (c.op == FaultyFileOperations::Op::move) order.push_back("move " + c.to.filename().string());
        return std::nullopt;
    };
    const ResizeOutcome out = resize(p, replacing(ResizeOptions::Format::jpeg));
    ASSERT_EQ(out.kind, ResizeOutcome::Kind::resized) << out.message.toStdString();
    EXPECT_EQ(out.path, dir / "logo 2.jpg");
    EXPECT_EQ(order, std::vector<std::string>{"move logo 2.jpg"});
    EXPECT_EQ(trash.trashed, std::vector<fs::path>{p});
    EXPECT_EQ(read(dir / "logo.jpg"), "someone else's");
}

// Runs the replacement once per row, breaking chosen steps, and then looks for the original by its
// content. Whatever fails, it must be found in the folder, under its own or a hidden name, or in
// the Trash after a success.
TEST_F(ResizeEngineTest, shouldNeverLoseTheOriginalWhateverStepFails)
{
    using Op = FaultyFileOperations::Op;
    using Error = FileOperations::Error;
    // Fails one numbered use of an operation. {move, 2} lets the first move through and stops the
    // second, whatever exchanges happen in between.
    struct Fault {
        Op op;
        int call; // from 1, counted per operation
        Error error;
    };
    // Where the swap is unsupported, move 1 puts the original aside under a hidden name and move 2
    // gives its name to the new picture. Move 3 is needed only when something failed: after move 2
    // it brings the original back, after the Trash it takes the new picture off the name again.
    // Where the swap works, exchange 2 is the swap back after the Trash failed.
    struct Case {
        const char* what;
        ResizeOptions::Format format; // same: the new file takes the original's name
        std::vector<Fault> faults;
        bool failTrash;
        const char* message;        // how the outcome's message starts; empty when it worked
        const char* original;       // where the original is: its name, "hidden" beside it, or "trash"
        std::set<std::string> left; // the other names left in the folder (hidden ones as "hidden")
    } cases[] = {
        // Another name (PNG to JPEG): the new file is placed, then the original is trashed.
        {"new name, move fails",
         ResizeOptions::Format::jpeg,
         {{Op::move, 1, Error::other}},
         false,
         "Injected failure.",
         "pic.png",
         {}},
        {"new name, Trash fails",
         ResizeOptions::Format::jpeg,
         {},
         true,
         "Couldn't move pic.png to the Trash.",
         "pic.png",
         {}},
        // The same name, swapped in one step.
        {"swap fails",
         ResizeOptions::Format::same,
         {{Op::exchange, 1, Error::notAllowed}},
         false,
         "Injected failure.",
         "pic.jpg",
         {}},
        {"swapped, Trash fails",
         ResizeOptions::Format::same,
         {},
         true,
         "Couldn't move pic.jpg to the Trash.",
         "pic.jpg",
         {}},
        {"swapped, Trash fails, swapping back fails",
         ResizeOptions::Format::same,
         {{Op::exchange, 2, Error::other}},
         true,
         "Couldn't move pic.jpg to the Trash. The original is kept as .kwresize-",
         "hidden",
         {"pic.jpg"}},
        // The same name where the file system can't swap: the original steps aside first.
        {"can't swap, replaced",
         ResizeOptions::Format::same,
         {{Op::exchange, 1, Error::unsupported}},
         false,
         "",
         "trash",
         {"pic.jpg"}},
        {"can't swap, stepping aside fails",
         ResizeOptions::Format::same,
         {{Op::exchange, 1, Error::unsupported}, {Op::move, 1, Error::other}},
         false,
         "Injected failure.",
         "pic.jpg",
         {}},
        {"can't swap, taking the name fails",
         ResizeOptions::Format::same,
         {{Op::exchange, 1, Error::unsupported}, {Op::move, 2, Error::exists}},
         false,
         "Injected failure.",
         "pic.jpg",
         {}},
        {"can't swap, taking the name and coming back fail",
         ResizeOptions::Format::same,
         {{Op::exchange, 1, Error::unsupported}, {Op::move, 2, Error::other}, {Op::move, 3, Error::other}},
         false,
         "Injected failure. The original is kept as .kwresize-",
         "hidden",
         {}},
        {"can't swap, Trash fails",
         ResizeOptions::Format::same,
         {{Op::exchange, 1, Error::unsupported}},
         true,
         "Couldn't move pic.jpg to the Trash.",
         "pic.jpg",
         {}},
        {"can't swap, Trash fails, giving the name back fails",
         ResizeOptions::Format::same,
         {{Op::exchange, 1, Error::unsupported}, {Op::move, 3, Error::other}},
         true,
         "Couldn't move pic.jpg to the Trash. The original is kept as .kwresize-",
         "hidden",
         {"pic.jpg"}},
    };
    for (const auto& c : cases) {
        const fs::path here = TestEnvironment::freshFolder("step");
        // picture() writes into dir, so the fixture has to point at this row's folder.
        dir = here;
        const bool same = c.format == ResizeOptions::Format::same;
        const fs::path p =
            picture(same ? "pic.jpg" : "pic.png", 4000, 3000, same ? "image/jpeg" : "image/png");
        // Assigned anew for an empty list of trashed items and the right folder; failing has to be
        // set after this, or it would be lost.
        trash = FakeTrash(here / "trash");
        trash.failing = c.failTrash;
        files.fault =
            [faults = c.faults, counts = std::map<Op, int>()](
                const FaultyFileOperations::Call& call) mutable -> std::optional<FileOperations::Outcome> {
            // Counted for each call, failing or not, and raised before comparing, so the first
            // call is number 1. With faults for exchange 1 and move 2, the exchange fails, the
            // first move passes with n = 1 and the second fails with n = 2.
            const int n = ++counts[call.op];
            for (const Fault& f : faults)
                if (f.op == call.op && f.call == n)
                    return FileOperations::Outcome{f.error, "Injected failure."};
            return std::nullopt;
        };
        const ResizeOutcome out = resize(p, replacing(c.format));
        // An empty message marks the row that should succeed; the others must fail with the given
        // beginning. Only the beginning is compared, because the rest of the hidden name isn't
        // known beforehand.
        if (*c.message == 0) {
            EXPECT_EQ(out.kind, ResizeOutcome::Kind::resized) << c.what << ": " << out.message.toStdString();
        } else {
            EXPECT_EQ(out.kind, ResizeOutcome::Kind::failed) << c.what;
            EXPECT_TRUE(out.message.startsWith(QString::fromUtf8(c.message)))
                << c.what << ": " << out.message.toStdString();
        }
        std::set<std::string> left;
        fs::path original;
        // Sorts the files by content, not by name: a fake source begins with fake-picture, a new
        // picture with resized. So a new picture sitting under pic.jpg can't pass for the
        // original.
        for (const auto& n : names(here)) {
            const fs::path item = here / n;
            if (read(item).starts_with("fake-picture 4000x3000"))
                original = item;
            else
                left.insert(n.starts_with(".kwresize-") ? "hidden" : n);
        }
        if (std::string_view(c.original) == "trash") {
            EXPECT_TRUE(original.empty()) << c.what;
            EXPECT_EQ(trash.trashed, std::vector<fs::path>{p}) << c.what;
            EXPECT_TRUE(read(here / "trash" / p.filename()).starts_with("fake-picture 4000x3000")) << c.what;
        } else {
            // Stays empty when no file held the original, which matches neither its name nor
            // hidden and so fails the check.
            const std::string at = original.filename().string();
            EXPECT_EQ(at.starts_with(".kwresize-") ? "hidden" : at, c.original)
                << c.what << ": the original is gone";
            EXPECT_TRUE(trash.trashed.empty()) << c.what;
        }
        EXPECT_EQ(left, c.left) << c.what;
    }
}

// The name looks free when the resize begins, but is taken by the time the new picture is ready.
// The engine must then leave the newcomer alone and move on to 2.
TEST_F(ResizeEngineTest, shouldTakeTheNextFreeNameWhenOneAppearsWhileWriting)
{
    const fs::path p = picture("photo.jpg", 4000, 3000);
    pictures.beforeWrite = [&](const ImageResizer::Job&) {
        std::ofstream(dir / "photo (Medium).jpg") << "new arrival";
    };
    const ResizeOutcome out = resize(p, ResizeOptions());
    ASSERT_EQ(out.kind, ResizeOutcome::Kind::resized);
    EXPECT_EQ(out.path, dir / "photo (Medium) 2.jpg");
    EXPECT_EQ(read(dir / "photo (Medium).jpg"), "new arrival");
}

namespace {
class ResizeViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::install<Defaults>(defaults);
        Platform::install<ImageResizer>(pictures);
        Platform::install<FileOperations>(std::make_shared<LinuxFileOperations>());
        Platform::install<Trash>(std::make_shared<FakeTrash>(dir / "trash"));
    }
    void TearDown() override { Platform::reset(); }

    fs::path picture(const std::string& name, int w = 4000, int h = 3000)
    {
        std::ofstream(dir / name) << FakeImageResizer::picture(w, h);
        return dir / name;
    }
    // The view is given a size but not shown, so the tests ask isVisibleTo(the view) instead of
    // isVisible, which would be false for its parts.
    std::unique_ptr<ResizeView> open(const std::vector<fs::path>& paths)
    {
        auto v = std::make_unique<ResizeView>(paths, [this] { ++closed; });
        v->resize(520, 600);
        return v;
    }
    // Waits up to 500 × 10 ms, about 5 seconds. qWait keeps the event loop running, so progress
    // from the background run can reach the view. The last call to done lets a change during the
    // final wait still count.
    static bool waitUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 500 && !done(); ++i)
            QTest::qWait(10);
        return done();
    }

    fs::path dir = TestEnvironment::freshFolder("window");
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeImageResizer> pictures = std::make_shared<FakeImageResizer>();
    int closed = 0;
};
} // namespace

TEST_F(ResizeViewTest, shouldOpenOnTheStoredChoicesOrTheDefaults)
{
    auto v = open({picture("beach.jpg")});
    EXPECT_EQ(v->title(), "Resize beach.jpg");
    EXPECT_EQ(v->choice(), "Medium");
    EXPECT_TRUE(v->choiceButton("Medium")->isChecked());
    EXPECT_EQ(v->shapeChoice()->currentText(), "Fit inside");
    EXPECT_TRUE(v->turnBox()->isChecked());
    EXPECT_TRUE(v->shrinkBox()->isChecked());
    EXPECT_EQ(v->formatChoice()->currentText(), "Same as the original");
    EXPECT_EQ(v->qualityLabel()->text(), "85%");
    EXPECT_FALSE(v->replaceBox()->isChecked());
    EXPECT_EQ(v->note()->text(), "New copies sit beside the originals, named like beach (Medium).jpg.");

    ResizeOptions stored;
    stored.size = ResizeOptions::Percent{75};
    ResizeTool::shared().setResizeOptions(stored);
    auto p = open({picture("a.jpg"), picture("b.jpg"), picture("c.jpg")});
    EXPECT_EQ(p->title(), "Resize 3 pictures");
    EXPECT_EQ(p->choice(), "percent");
    // The slider counts in steps of 5%, so 75% is position 15.
    EXPECT_EQ(p->percentSlider()->value() * 5, 75);
    // Fit and turning matter only for a box, so they go away when a percentage is chosen.
    EXPECT_FALSE(p->shapeChoice()->isVisibleTo(p.get()));
    EXPECT_FALSE(p->turnBox()->isVisibleTo(p.get()));

    stored.size = ResizeOptions::Box{800, 600, ""};
    ResizeTool::shared().setResizeOptions(stored);
    auto c = open({picture("a.jpg")});
    EXPECT_EQ(c->choice(), "custom");
    EXPECT_EQ(c->widthField()->value(), 800);
    EXPECT_EQ(c->heightField()->value(), 600);

    stored.size = ResizeOptions::Box{1920, 1080, "Large"};
    ResizeTool::shared().setResizeOptions(stored);
    auto l = open({picture("a.jpg")});
    EXPECT_EQ(l->choice(), "Large");
    EXPECT_EQ(l->widthField()->value(), 1600);
    EXPECT_EQ(l->heightField()->value(), 1200);
}

// Follows the sample name through the choices; by the names that result, format 1 is JPEG, 2 is
// PNG and 3 is HEIC. Quality is hidden for PNG, which is lossless.
TEST_F(ResizeViewTest, shouldNameTheSampleAndHideQualityForPng)
{
    auto v = open({picture("beach.jpg")});
    v->formatChoice()->setCurrentIndex(2);
    EXPECT_EQ(v->sampleName(), "beach (Medium).png");
    EXPECT_FALSE(v->qualityRow()->isVisibleTo(v.get()));
    v->formatChoice()->setCurrentIndex(1);
    v->choiceButton("percent")->click();
    EXPECT_EQ(v->sampleName(), "beach (50%).jpg");
    EXPECT_TRUE(v->qualityRow()->isVisibleTo(v.get()));
    v->formatChoice()->setCurrentIndex(3);
    v->choiceButton("custom")->click();
    EXPECT_EQ(v->sampleName(), "beach (1600×1200).heic");
    // A width of 0 is used as 1, while the note shows it as typed.
    v->widthField()->setValue(0);
    EXPECT_EQ(std::get<ResizeOptions::Box>(v->current().size).width, 1);
    EXPECT_EQ(v->sampleName(), "beach (0×1200).heic");
    v->replaceBox()->setChecked(true);
    EXPECT_EQ(v->note()->text(), "The originals go to the Trash, so they can be put back.");
}

TEST_F(ResizeViewTest, shouldStoreNothingOnCancel)
{
    auto v = open({picture("a.jpg")});
    v->choiceButton("Small")->click();
    v->cancelButton()->click();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(defaults->value(ResizeTool::optionsKey).isObject());
}

TEST_F(ResizeViewTest, shouldResizeOneAfterAnotherWithProgressThenSummarise)
{
    // Holds the background write until the test lets it go, so the state in between can be
    // checked. Each release lets one picture through. started is atomic because two threads use
    // it.
    std::binary_semaphore go(0);
    std::atomic<int> started = 0;
    pictures->beforeWrite = [&](const ImageResizer::Job&) {
        ++started;
        go.acquire();
    };
    // tiny.jpg is smaller than the Small box, 854 × 480, so it is skipped; in the middle, it shows
    // that a skip counts as progress.
    auto v = open({picture("a.jpg"), picture("tiny.jpg", 100, 100), picture("b.jpg")});
    v->choiceButton("Small")->click();
    v->resizeButton()->click();
    // Stored before the first picture.
    const auto stored = ResizeOptions::fromJson(defaults->value(ResizeTool::optionsKey));
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::get<ResizeOptions::Box>(stored->size).label, "Small");
    EXPECT_TRUE(v->running());
    EXPECT_FALSE(v->optionsPart()->isVisibleTo(v.get()));
    EXPECT_FALSE(v->resizeButton()->isEnabled());
    EXPECT_EQ(v->progressLabel()->text(), "Resizing 0 of 3…");

    ASSERT_TRUE(waitUntil([&] { return started == 1; }));
    go.release();
    // a.jpg and tiny.jpg are done, and b.jpg waits for its own permit, so the count can't run past
    // 2.
    ASSERT_TRUE(waitUntil([&] { return v->progress() == 2; })); // the small one needs no write
    EXPECT_EQ(v->progressBar()->value(), 2);
    EXPECT_EQ(v->progressLabel()->text(), "Resizing 2 of 3…");
    EXPECT_TRUE(v->doneButton()->isVisibleTo(v.get()));
    // The first permit is used up by now, since a.jpg had to take it to be written; a binary
    // semaphore must not be released while it already holds one.
    go.release();
    ASSERT_TRUE(waitUntil([&] { return !v->running(); }));
    EXPECT_EQ(v->summaryLabel()->text(), "2 resized");
    EXPECT_TRUE(v->skippedLabel()->isVisibleTo(v.get()));
    EXPECT_EQ(v->skippedLabel()->text(), "1 already smaller than that, left as they were.");
    EXPECT_EQ(v->made(), (std::vector<fs::path>{dir / "a (Small).jpg", dir / "b (Small).jpg"}));
    EXPECT_TRUE(v->showButton()->isEnabled());

    // Every new picture is selected, not only the first.
    auto opener = std::make_shared<FakeDesktopOpener>();
    Platform::install<DesktopOpener>(opener);
    v->showButton()->click();
    EXPECT_EQ(opener->revealedTogether, std::vector<std::vector<fs::path>>{v->made()});
    EXPECT_TRUE(opener->revealed.empty());
}

TEST_F(ResizeViewTest, shouldShowSixFailureLinesAndStopBetweenPictures)
{
    pictures->failure = ImageResizer::Failure::notSaved;
    std::vector<fs::path> many;
    for (int i = 1; i <= 8; ++i)
        many.push_back(picture("p" + std::to_string(i) + ".jpg"));
    auto v = open(many);
    v->resizeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !v->running(); }));
    int shown = 0;
    for (auto* line : v->failureLines())
        shown += line->isVisibleTo(v.get());
    EXPECT_EQ(shown, 6);
    EXPECT_EQ(v->failureLines()[0]->text(), "p1.jpg: The new picture couldn't be saved");
    EXPECT_EQ(v->summaryLabel()->text(), "0 resized");
    EXPECT_FALSE(v->skippedLabel()->isVisibleTo(v.get()));
    EXPECT_FALSE(v->showButton()->isEnabled());

    // Stop: the picture being written finishes, the rest stay as they were.
    pictures->failure = ImageResizer::Failure::none;
    std::binary_semaphore go(0);
    std::atomic<int> started = 0;
    pictures->beforeWrite = [&](const ImageResizer::Job&) {
        ++started;
        go.acquire();
    };
    auto s = open({picture("x.jpg"), picture("y.jpg"), picture("z.jpg")});
    s->resizeButton()->click();
    ASSERT_TRUE(s->stopButton()->isVisibleTo(s.get()));
    // Stop has to arrive while x.jpg is being written; pressed earlier, it could end the run
    // before any picture.
    ASSERT_TRUE(waitUntil([&] { return started == 1; }));
    s->stopButton()->click();
    // One permit is enough. If the run went on to y.jpg it would block there, and the wait below
    // would give up after about 5 seconds.
    go.release();
    ASSERT_TRUE(waitUntil([&] { return !s->running(); }));
    EXPECT_EQ(s->progress(), 1);
    EXPECT_EQ(s->made(), std::vector<fs::path>{dir / "x (Medium).jpg"});
    EXPECT_FALSE(fs::exists(dir / "y (Medium).jpg"));
}

// Files that aren't pictures are dropped from the list; with none left there is no window, hence
// nullptr. isImage goes by the name alone, in capitals or not: no IMG_2041.PNG exists here.
TEST_F(ResizeViewTest, shouldOpenOnlyOnPictures)
{
    std::ofstream(dir / "notes.txt") << "text";
    EXPECT_EQ(ResizeTool::shared().openResize({dir / "notes.txt"}), nullptr);
    EXPECT_TRUE(ResizeTool::isImage("IMG_2041.PNG"));
    EXPECT_FALSE(ResizeTool::isImage("notes.txt"));
    QWidget* window = ResizeTool::shared().openResize({dir / "notes.txt", picture("a.jpg")});
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Image Resizer");
    auto* view = window->findChild<ResizeView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->title(), "Resize a.jpg");
    window->close();
}

// The caption is found by its text among all labels on the page, nested ones included, and must be
// there exactly once.
TEST(ResizerOptionsPage, namesEveryFormatThatIsRead)
{
    ResizerOptionsPage page;
    QStringList captions;
    for (auto* label : page.findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral(" are read"))) captions << label->text();
    ASSERT_EQ(captions.size(), 1);
    EXPECT_TRUE(captions[0].contains(QStringLiteral("JPEG, PNG, HEIC, TIFF, GIF, BMP, and WebP are read")))
        << captions[0].toStdString();
}
