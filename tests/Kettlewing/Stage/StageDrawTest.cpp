/*
 * Checks the ink, stamps and pointers StageDraw paints by drawing each on a small in-memory image
 * and reading the pixels back. Two kinds of check share the helpers: whole pictures are compared
 * with stored references within a tolerance, while single marks are measured by their inked box or
 * by chosen pixels. Stamp tests draw through a StampLibrary that lives in a temporary folder, so
 * pictures and packs must be written there and the library reloaded before a mark can show them.
 * Ink and pointer tests use only the image and the mark's own values.
 */
#include "Kettlewing/Stage/StageDraw.h"

#include "Kettlewing/Stage/StampLibrary.h"
#include "Platform/Fake/FakeImageDecoder.h"
#include "Platform/Fake/FakeTrash.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <numbers>

namespace fs = std::filesystem;

namespace {
QImage canvas(int w = 160, int h = 120)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the fill is what makes white mean "not drawn on" for
    // isInked.
    image.fill(Qt::white);
    return image;
}

InkStroke ink(InkStroke::Kind kind, double width, QList<QPointF> points, const char* hex = "#0090FF")
{
    InkStroke s;
    s.kind = kind;
    s.width = width;
    s.color = StageColor(QString::fromLatin1(hex));
    s.points = std::move(points);
    return s;
}

// Clearly drawn on; a lower `below` counts faint pixels too.
bool isInked(const QImage& image, int x, int y, int below = 200)
{
    const QColor c = image.pixelColor(x, y);
    // One dark channel is enough, so bright colours count too: #FFC53D has red 255 and green 197,
    // and already passes on green.
    return c.red() < below || c.green() < below || c.blue() < below;
}

// The box of every pixel drawn on.
QRect inkedBounds(const QImage& image, int below = 200)
{
    // Starts null, and uniting a null box with a pixel gives just that pixel; an image with
    // nothing drawn on it returns the null box.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isInked(image, x, y, below)) box |= QRect(x, y, 1, 1);
    return box;
}

// Compares with a reference picture the test keeps; channels may differ a little (anti-aliasing)
// and a few pixels more. KETTLEWING_WRITE_REFERENCES=1 writes a missing reference instead.
void expectMatchesReference(const QImage& image, const char* name)
{
    // STAGE_REFERENCES has to be a string literal, because it is joined to the file pattern at
    // compile time.
    const QString path = QString::fromStdString(TestEnvironment::besideThisBinary(STAGE_REFERENCES "/%1.png"))
                             .arg(QLatin1String(name));
    QImage reference(path);
    // Only a picture that fails to load is written, so an existing reference is never replaced; to
    // renew one, delete it first.
    if (reference.isNull() && qEnvironmentVariableIntValue("KETTLEWING_WRITE_REFERENCES") == 1) {
        QDir().mkpath(QString::fromStdString(TestEnvironment::besideThisBinary(STAGE_REFERENCES)));
        image.convertToFormat(QImage::Format_RGB32).save(path);
        // Skipping returns from here and marks the test as skipped, so a run that writes a
        // reference doesn't count as a match.
        GTEST_SKIP() << "wrote " << path.toStdString();
    }
    ASSERT_FALSE(reference.isNull()) << "no reference " << path.toStdString();
    // Equal sizes keep the reference lookups below within bounds, as the loops run over the actual
    // image.
    ASSERT_EQ(reference.size(), image.size());
    reference = reference.convertToFormat(QImage::Format_RGB32);
    const QImage actual = image.convertToFormat(QImage::Format_RGB32);
    int off = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y), r = reference.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(r)), std::abs(qGreen(a) - qGreen(r)),
                                    std::abs(qBlue(a) - qBlue(r))});
            // A pixel counts as off by its worst channel, not by the sum: 40 off in all three
            // channels still passes, 49 in one does not.
            if (d > 48) ++off;
        }
    }
    // One pixel in a hundred may be off: 240 for the 200 × 120 ink picture, 320 for the 320 × 100
    // ones.
    EXPECT_LE(off, actual.width() * actual.height() / 100) << name << ": " << off << " pixels differ";
}
} // namespace

class StageDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // null library.
        ASSERT_TRUE(dir.isValid());
        const fs::path root = dir.path().toStdString();
        decoder = std::make_shared<FakeImageDecoder>();
        library = std::make_unique<StampLibrary>(root / "Stamps", std::make_shared<LinuxFileOperations>(),
                                                 std::make_shared<FakeTrash>(root / "Trash"), decoder);
    }

    // Puts a picture in the library's own folder, where its stamp id becomes "custom." plus the
    // file name without its ending: wide.png is drawn as custom.wide.
    void addPicture(const char* file, const QByteArray& bytes)
    {
        QFile f(QString::fromStdString((library->folder() / file).string()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closing flushes the bytes to disk, so the reload sees the whole picture.
        f.close();
        library->reload();
    }

    QImage drawStamp(const StampMark& mark, QSize size = {160, 120})
    {
        QImage image = canvas(size.width(), size.height());
        QPainter p(&image);
        StageDraw::stamp(p, mark, {0, 0}, *library);
        return image;
    }

    // Declared first and so destroyed last: the library goes before the folder it works in is
    // removed.
    QTemporaryDir dir;
    std::shared_ptr<FakeImageDecoder> decoder;
    std::unique_ptr<StampLibrary> library;
};

TEST_F(StageDrawTest, colourTakesAlphaAndOpacity)
{
    // The last two digits are the alpha: 0x80 is 128 of 255, and half of that is about 0.25.
    const QColor c = StageDraw::color(StageColor::raw("#FF000080"), 0.5);
    EXPECT_EQ(c.red(), 255);
    EXPECT_NEAR(c.alphaF(), 128 / 255.0 * 0.5, 0.01);
}

TEST_F(StageDrawTest, inkOfEveryKindMatchesItsReference)
{
    QImage image = canvas(200, 120);
    QPainter p(&image);
    using K = InkStroke::Kind;
    // The origin is taken off each point, so the pen stroke's first point, (110, 60), lands on the
    // image at (10, 10).
    const QPointF origin(100, 50); // marks are in screen points; the canvas starts here
    StageDraw::ink(p, ink(K::pen, 4, {{110, 60}, {130, 90}, {150, 60}}, "#E5484D"), origin);
    StageDraw::ink(p, ink(K::highlighter, 4, {{160, 70}, {200, 70}}, "#FFC53D"), origin);
    // The middle point maps to (899, -50), far off the image, so a line that bent through it would
    // show against the reference.
    StageDraw::ink(p, ink(K::line, 3, {{110, 150}, {999, 0}, {150, 110}}), origin);
    StageDraw::ink(p, ink(K::arrow, 4, {{170, 150}, {250, 110}}, "#30A46C"), origin);
    // The corners run from bottom right to top left, so the box has to cope with a negative width
    // and height.
    StageDraw::ink(p, ink(K::box, 2, {{290, 160}, {230, 120}}, "#8E4EC6"), origin);
    StageDraw::ink(p, ink(K::pen, 8, {{280, 70}}, "#1C2024"), origin);
    // A stroke without points must be accepted and leave the picture as it is.
    StageDraw::ink(p, ink(K::pen, 8, {}, "#1C2024"), origin);
    // The painter has to finish before the image is read and converted.
    p.end();
    expectMatchesReference(image, "ink");
}

TEST_F(StageDrawTest, inkGeometry)
{
    using K = InkStroke::Kind;
    const auto draw = [](const InkStroke& s) {
        QImage image = canvas();
        QPainter p(&image);
        StageDraw::ink(p, s, {0, 0});
        return image;
    };
    // A pen dot is as wide as the pen; a highlighter dot is a sliver max(16, 4w) tall, butt-ended.
    EXPECT_EQ(inkedBounds(draw(ink(K::pen, 10, {{50, 50}}))), QRect(45, 45, 10, 10));
    // The limit of 255 counts any pixel that isn't pure white, since the sliver is thin and
    // translucent. Its height is 4 × 6 = 24, above the minimum of 16.
    const QRect sliver = inkedBounds(draw(ink(K::highlighter, 6, {{50.5, 50}}, "#000000")), 255);
    EXPECT_EQ(sliver.height(), 24);
    EXPECT_LE(sliver.width(), 2);
    // A highlighter of width 2 strokes 16 wide, at 0.35 of its colour.
    const QImage band = draw(ink(K::highlighter, 2, {{20, 50}, {140, 50}}, "#000000"));
    // 4 × 2 = 8 is below the minimum, so 16 applies: rows 42 to 57 around y = 50. Butt ends add
    // nothing beyond x = 20 and 140. Black at 0.35 leaves about 166, still under the limit of 200.
    EXPECT_EQ(inkedBounds(band), QRect(20, 42, 120, 16));
    EXPECT_NEAR(band.pixelColor(80, 50).red(), 255 * 0.65, 3);
    // A box covers the same pixels dragged either way.
    EXPECT_EQ(draw(ink(K::box, 2, {{20, 20}, {120, 90}})), draw(ink(K::box, 2, {{120, 90}, {20, 20}})));
    // Arrow barbs: 2 × 4 + 12 = 20 long at π/7 from the shaft.
    const QImage arrow = draw(ink(K::arrow, 4, {{20, 60}, {120, 60}}));
    // The tip is at (120, 60), which puts the barb ends near (102, 51) and (102, 69). The last
    // check, at y = 45, lies outside the upper barb.
    const double bx = 120 - 20 * std::cos(std::numbers::pi / 7), by = 20 * std::sin(std::numbers::pi / 7);
    EXPECT_TRUE(isInked(arrow, int(bx), int(60 - by)));
    EXPECT_TRUE(isInked(arrow, int(bx), int(60 + by)));
    EXPECT_FALSE(isInked(arrow, int(bx), int(60 - by - 6)));
}

// What a finished mark draws lies within its reach: the Stage draws again only there when a mark
// under or over it goes.
TEST_F(StageDrawTest, inkStaysWithinItsReach)
{
    using K = InkStroke::Kind;
    const InkStroke strokes[] = {
        ink(K::pen, 10, {{50, 50}}),
        ink(K::pen, 4, {{30, 30}, {90, 70}, {60, 100}, {61.5, 20.25}}),
        ink(K::highlighter, 2, {{20, 50}, {140, 50}}),
        ink(K::highlighter, 6, {{50.5, 50}, {52, 120}}),
        ink(K::line, 24, {{40, 40}, {120, 80}}),
        ink(K::arrow, 5, {{20, 60}, {120, 60}}),
        ink(K::arrow, 12, {{120, 90}, {60, 40}}),
        ink(K::box, 3, {{30, 30}, {110, 90}}),
    };
    for (const InkStroke& s : strokes) {
        QImage image(200, 160, QImage::Format_ARGB32_Premultiplied);
        // On a transparent ground any alpha above 0 is ink, so even the faintest anti-aliased edge
        // has to fall within the reach.
        image.fill(Qt::transparent);
        QPainter p(&image);
        StageDraw::ink(p, s, {0, 0});
        p.end();
        QRect drawn;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0) drawn |= QRect(x, y, 1, 1);
        // Rounds outward to whole pixels, so a pixel the reach covers only in part counts as
        // inside.
        const QRect reach = StageDraw::inkReach(s).toAlignedRect();
        EXPECT_FALSE(drawn.isEmpty()) << int(s.kind);
        EXPECT_TRUE(reach.contains(drawn)) << int(s.kind) << " drew " << drawn.x() << "," << drawn.y() << " "
                                           << drawn.width() << "x" << drawn.height();
    }
    // A stroke without points draws nothing, so it has no area to draw again.
    EXPECT_TRUE(StageDraw::inkReach(ink(K::pen, 4, {})).isEmpty());
}

TEST_F(StageDrawTest, stampsOfEveryLookMatchTheirReference)
{
    addPicture("wide.png", FakeImageDecoder::picture(40, 20, "#30A46C"));
    QImage image = canvas(320, 100);
    QPainter p(&image);
    const StageColor blue("#0090FF");
    // A mark lists its stamp id, centre, size, clockwise turn in degrees and colour, in that
    // order.
    StageDraw::stamp(p, {"tick", {40, 50}, 64, 0, blue}, {0, 0}, *library);
    StageDraw::stamp(p, {"n3", {110, 50}, 48, 30, StageColor("#E5484D")}, {0, 0}, *library);
    StageDraw::stamp(p, {"custom.wide", {180, 50}, 30, 0, blue}, {0, 0}, *library);
    StageDraw::stamp(p, {"nobody", {240, 50}, 64, 0, blue}, {0, 0}, *library);
    StageDraw::stamp(p, {"star", {290, 50}, 40, 0, StageColor("#FFC53D")}, {0, 0}, *library);
    p.end();
    expectMatchesReference(image, "stamps");
}

TEST_F(StageDrawTest, stampGeometry)
{
    // A picture twice as wide as tall: the size is its height.
    addPicture("wide.png", FakeImageDecoder::picture(40, 20, "#000000"));
    // The height is 64 and the width 64 × 40 / 20 = 128; centred on (80, 60), the left edge is 80
    // - 64 = 16 and the top 60 - 32 = 28.
    EXPECT_EQ(inkedBounds(drawStamp({"custom.wide", {80, 60}, 64, 0, StageColor()}, {200, 120})),
              QRect(16, 28, 128, 64));
    // Turned a quarter clockwise: it stands upright, 64 wide and 128 tall.
    EXPECT_EQ(inkedBounds(drawStamp({"custom.wide", {100, 100}, 64, 90, StageColor()}, {200, 200})),
              QRect(68, 36, 64, 128));
    // Tinted pictures take the mark's colour; the others keep their own.
    addPicture("shape.png", FakeImageDecoder::picture(10, 10, "#000000"));
    const QImage own = drawStamp({"custom.shape", {80, 60}, 40, 0, StageColor("#E5484D")});
    EXPECT_EQ(own.pixelColor(80, 60), QColor(Qt::black));

    // An id of no stamp: a circle of half the size, at half opacity.
    const QImage missing = drawStamp({"nobody", {80, 60}, 64, 0, StageColor("#000000")});
    const QRect ring = inkedBounds(missing);
    // The circle is 64 / 2 = 32 across, and the outline adds about 2. At half opacity its black
    // comes out near 128, which inkedBounds still counts.
    EXPECT_NEAR(ring.width(), 32 + 2, 2);
    EXPECT_NEAR(ring.center().x(), 80, 1);
    // The middle stays white: the circle is an outline, not a disc.
    EXPECT_FALSE(isInked(missing, 80, 60));
    EXPECT_GT(missing.pixelColor(80, 60 - 16).red(), 100); // half opacity: grey, not black

    // A symbol fills its square; a word sits on a badge wider than tall.
    const QRect tick = inkedBounds(drawStamp({"circle", {80, 60}, 64, 0, StageColor("#000000")}));
    EXPECT_NEAR(tick.width(), 64, 6);
    EXPECT_NEAR(tick.center().x(), 80, 2);
    const QRect word =
        inkedBounds(drawStamp({"nice-work", {80, 60}, 64, 0, StageColor("#000000")}, {300, 120}));
    EXPECT_GT(word.width(), word.height());
    EXPECT_NEAR(word.center().x(), 80, 3);
}

TEST_F(StageDrawTest, tintedPackPictureTakesTheMarkColour)
{
    // A pack is a folder inside the library's own, with a stamps.json that names its pictures. Its
    // stamps are found as "pack-tint." plus the id given in the JSON, here s.
    const fs::path packFolder = library->folder() / "Tint.stagestamps";
    fs::create_directories(packFolder);
    QFile json(QString::fromStdString((packFolder / "stamps.json").string()));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(
        R"({"format":"stage-stamps","version":1,"name":"Tint","stamps":[{"id":"s","name":"S","file":"s.png","tint":true}]})");
    json.close();
    QFile pic(QString::fromStdString((packFolder / "s.png").string()));
    ASSERT_TRUE(pic.open(QIODevice::WriteOnly));
    pic.write(FakeImageDecoder::picture(10, 10, "#000000"));
    pic.close();
    // Comes after both files are closed, so the JSON and the picture it names are read together.
    library->reload();
    const QImage tinted = drawStamp({"pack-tint.s", {80, 60}, 40, 0, StageColor("#E5484D")});
    // The picture is solid black, so this exact colour can only come from the mark; custom.shape,
    // which has no tint flag, stays black under the same colour.
    EXPECT_EQ(tinted.pixelColor(80, 60), QColor(0xE5, 0x48, 0x4D));
}

TEST_F(StageDrawTest, pointerShapesMatchTheirReference)
{
    QImage image = canvas(320, 100);
    QPainter p(&image);
    // One style serves all four pointers and changes carry over: the ring, arrow and crosshair are
    // all drawn with soft off, and the last two in blue.
    PointerStyle style;
    // The trail runs from old to new and ends at the pointer's own position, its second value
    // rising to 1 there.
    const QList<PointerTrail::Visible> trail{{{10, 90}, 0.2}, {{25, 70}, 0.6}, {{40, 50}, 1}};
    StageDraw::pointer(p, style, {40, 50}, trail, {0, 0}, false);
    style.shape = PointerStyle::Shape::ring;
    style.soft = false;
    StageDraw::pointer(p, style, {110, 50}, {}, {0, 0}, false);
    style.shape = PointerStyle::Shape::arrow;
    style.color = StageColor("#0090FF");
    StageDraw::pointer(p, style, {170, 25}, {}, {0, 0}, false);
    style.shape = PointerStyle::Shape::crosshair;
    StageDraw::pointer(p, style, {270, 50}, {}, {0, 0}, false);
    p.end();
    expectMatchesReference(image, "pointer");
}

TEST_F(StageDrawTest, reducedMotionKeepsTheGlowAndDropsTheTrail)
{
    PointerStyle style;
    // (40, 80) is the midpoint of this segment and far from the pointer at (120, 30), so ink there
    // can only be the trail.
    const QList<PointerTrail::Visible> trail{{{20, 100}, 0.5}, {{60, 60}, 1}};
    const auto draw = [&](bool reduce, const QList<PointerTrail::Visible>& t) {
        QImage image = canvas();
        QPainter p(&image);
        StageDraw::pointer(p, style, {120, 30}, t, {0, 0}, reduce);
        return image;
    };
    EXPECT_TRUE(isInked(draw(false, trail), 40, 80));
    EXPECT_FALSE(isInked(draw(true, trail), 40, 80));
    // The glow reaches past the dot (radius 9) toward 1.4 × 18.
    EXPECT_TRUE(isInked(draw(true, trail), 120 + 14, 30, 250));
    // One trail point draws no segment.
    EXPECT_EQ(draw(false, {{{20, 100}, 1}}), draw(false, {}));
}
