/*
 * Checks that TapeExport lays a tape's recorded marks and pointer over its movie at the right
 * time, place and colour. Data runs from a TapeTrack of timed events through OverlayCache, which
 * draws the overlay for a moment, and YuvOverlay, which blends it into the movie's own colour
 * planes, to the writer. Some tests run the whole export with in-memory movies from the rig,
 * others drive the two overlay classes directly, and the last one uses real FFmpeg files. Both
 * classes work incrementally, so their tests compare a long-lived object with a fresh one that
 * starts from nothing.
 */
#include "Kettlewing/Tape/TapeExport.h"

#include "Platform/Linux/FfmpegMovieReader.h"
#include "Platform/Linux/FfmpegMovieWriter.h"
#include "tests/Kettlewing/Tape/TapeFixture.h"

#include <QPainter>
#include <cstring>

using namespace tape;

namespace {
// The rectangle is in the coordinates of the recorded display, not of the movie frame. Callers
// keep the returned mark where a later event has to name its id.
StageMark box(QRectF r, const char* hex = "#0090FF", double width = 8)
{
    InkStroke s;
    s.kind = InkStroke::Kind::box;
    s.color = StageColor(hex);
    s.width = width;
    s.points = {r.topLeft(), r.bottomRight()};
    return StageMark::make(s);
}

// The largest difference of one colour component between two pictures of one size.
int maxDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int most = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

// Collects what an export reports, to check that exactly one final report comes and nothing
// follows it. The callback keeps a pointer to this object, which must therefore outlive the run.
struct Reports {
    QList<double> progress;
    int finals = 0;
    bool afterFinal = false;
    QString error;
    TapeExport::Report report()
    {
        return [this](double p, bool done, const QString& e) {
            // Tested before this call's own final is counted, so the first final report doesn't
            // flag itself; a second one would.
            if (finals) afterFinal = true;
            if (done) {
                ++finals;
                error = e;
            } else {
                progress.append(p);
            }
        };
    }
};

// A complete export job over in-memory movies. The rig is declared first because the initialisers
// of both paths read its folders.
struct ExportRig {
    Rig rig;
    fs::path movieFile = rig.tapes / "source.mov";
    fs::path out = fs::path(rig.dir.path().toStdString()) / "out.mov";
    TapeExport::Job job;

    explicit ExportRig(int frames = 30, QSize size = {64, 40})
    {
        rig.reader->movies[movieFile] = movie(frames, size, [](int) { return QColor(10, 10, 10); });
        // At 30 frames a second the default 30 frames last one second. The display is 320 × 200
        // points with its corner at (100, 50), so a 64 × 40 frame shows it at a fifth of its size,
        // and a mark's position must lose that corner before it is scaled.
        job.info = TapeInfo(QUuid::createUuid(), "Lesson", utc(2026, 1, 1), frames / 30.0,
                            QRectF(100, 50, 320, 200));
        job.movie = movieFile;
        job.destination = out;
        job.reader = rig.reader;
        job.writer = rig.writer;
    }
    // The frames written, found under the file the writer was given.
    std::vector<MovieReader::Frame> written() const
    {
        // Returns the frames of the first movie the writer holds, which serves since a rig runs
        // one export, and an empty list if nothing was written.
        for (const auto& [file, m] : rig.writer->movies)
            return m.frames;
        return {};
    }
};
} // namespace

TEST(TapeExport, framesBeforeTheFirstEventPassUntouched)
{
    ExportRig x;
    const StageMark mark = box({150, 80, 100, 60});
    x.job.track = TapeTrack({TapeEvent::add(0.5, mark), TapeEvent::remove(0.8, {mark.id})}, {});
    Reports reports;
    TapeExport::run(x.job, reports.report());
    EXPECT_EQ(reports.finals, 1);
    EXPECT_EQ(reports.error, QString());
    EXPECT_FALSE(reports.afterFinal);
    ASSERT_FALSE(reports.progress.isEmpty());
    EXPECT_EQ(reports.progress.first(), 0);
    EXPECT_TRUE(fs::exists(x.out));

    const auto frames = x.written();
    ASSERT_EQ(frames.size(), 30u);
    const QImage plain = x.rig.reader->movies[x.movieFile].frames[0].image;
    // The box's left edge: (150 − 100) × 64 / 320 = 10 pixels in.
    for (const auto& f : frames) {
        // Frame 15 is at 0.5 and frame 24 at 0.8, so the box shows on frames 15 to 23: an event
        // counts from its own time on. The small allowance keeps rounding in n / 30 from shifting
        // either limit by a frame.
        const bool shown = f.t >= 0.5 - 1e-9 && f.t < 0.8 - 1e-9;
        // Row 12 is halfway down the box's left side, which runs from (80 − 50) / 5 = 6 to (140 −
        // 50) / 5 = 18, so neither corner is involved.
        EXPECT_EQ(f.image.pixelColor(10, 12) != QColor(10, 10, 10), shown) << f.t;
        if (!shown) {
            // Exact equality without tolerance: a frame with nothing on it must come through
            // unaltered, also after the mark has been removed.
            EXPECT_EQ(f.image, plain) << f.t;
        }
    }
}

TEST(TapeExport, marksAtTheDisplaysRightEdgeLandAtTheFramesRightEdge)
{
    // Scales of 1/5, 1 and 3/10, so that a mistake in scaling can't hide behind one convenient
    // factor.
    for (QSize size : {QSize(64, 40), QSize(320, 200), QSize(96, 60)}) {
        ExportRig x(3, size);
        // A thick line down the right edge of the recorded display (x = 100 + 320).
        InkStroke s;
        s.kind = InkStroke::Kind::line;
        s.color = StageColor("#FFFFFF");
        s.width = 24;
        // Centred on the edge, so half of its 24 points fall outside. The rest covers 408 to 420,
        // which in a 64-pixel frame is 61.6 to 64: the last column is fully white and column 48 is
        // still plain.
        s.points = {{420, 50}, {420, 250}};
        x.job.track = TapeTrack({TapeEvent::add(0, StageMark::make(s))}, {});
        Reports reports;
        TapeExport::run(x.job, reports.report());
        const auto frames = x.written();
        ASSERT_EQ(frames.size(), 3u);
        const QImage& f = frames[0].image;
        const int y = size.height() / 2;
        EXPECT_EQ(f.pixelColor(size.width() - 1, y), QColor(Qt::white)) << size.width();
        EXPECT_EQ(f.pixelColor(size.width() * 3 / 4, y), QColor(10, 10, 10)) << size.width();
        // Every pixel, whatever the height: the plain frame with the overlay laid on at once,
        // within what laying it on in the movie's colours changes.
        QImage whole(size, QImage::Format_RGB32);
        whole.fill(QColor(10, 10, 10));
        TapeExport::OverlayCache cache(x.job.info, x.job.track, x.job.looks);
        QPainter painter(&whole);
        // Painted in RGB as the reference, while the export blends in the movie's colours; the
        // tolerance of 2 below covers the rounding between the two.
        painter.drawImage(0, 0, cache.image(0, size));
        painter.end();
        EXPECT_LE(maxDifference(f, whole), 2) << size.width();
    }
}

// Marks drawn over the remembered picture as the board grows give the pixels of drawing the
// whole board at once; a replaced mark, a removal or a clear draws it again.
TEST(TapeExport, aGrowingBoardIsDrawnOverTheLastPictureWithTheSamePixels)
{
    const TapeInfo info(QUuid::createUuid(), "L", utc(2026, 1, 1), 10, QRectF(0, 0, 320, 200));
    auto stroke = [](QString colour, QList<QPointF> points, double width = 6,
                     InkStroke::Kind kind = InkStroke::Kind::pen) {
        InkStroke s;
        s.kind = kind;
        s.color = StageColor(colour);
        s.width = width;
        s.points = std::move(points);
        return StageMark::make(s);
    };
    // The three strokes cross each other, so drawing them in another order or drawing one twice
    // could show in the pixels.
    const StageMark a = stroke("#FF0000", {{20, 20}, {200, 150}, {300, 40}});
    const StageMark b = stroke("#00FF00", {{40, 180}, {160, 10}}, 20, InkStroke::Kind::highlighter);
    const StageMark c = stroke("#0000FF", {{10, 100}, {310, 100}});
    // A copy keeps the id, so adding it at 5 replaces the first stroke instead of putting a fourth
    // on the board.
    StageMark aMoved = a;
    std::get<InkStroke>(aMoved.content).points = {{100, 20}, {100, 190}};
    const TapeTrack track({TapeEvent::add(1, a), TapeEvent::add(2, b),
                           TapeEvent::pointer(3, QPointF(150, 100)), TapeEvent::add(4, c),
                           TapeEvent::add(5, aMoved), TapeEvent::remove(6, {b.id}), TapeEvent::add(7, b),
                           TapeEvent::clear(8), TapeEvent::add(9, c)},
                          {});
    // Lives through all the steps and may reuse its last picture; the fresh cache in the loop has
    // nothing to reuse and draws the whole board each time.
    TapeExport::OverlayCache stepped(info, track, {});
    for (double t : {0.5, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0}) {
        const QImage got = stepped.image(t, {320, 200});
        TapeExport::OverlayCache fresh(info, track, {});
        const QImage whole = fresh.image(t, {320, 200});
        ASSERT_EQ(got.isNull(), whole.isNull()) << t;
        if (!whole.isNull()) {
            EXPECT_TRUE(got == whole) << t;
        }
    }
    // One drawing for each of the nine events; the moment at 0.5, before the first of them, needs
    // none.
    EXPECT_EQ(stepped.drawn(), 9);
}

// What may differ between two overlays in a row lies inside `changed`; new marks change little
// more than their own pixels.
TEST(TapeExport, theOverlayTellsWhereItChanged)
{
    const TapeInfo info(QUuid::createUuid(), "L", utc(2026, 1, 1), 10, QRectF(100, 50, 320, 200));
    const StageMark a = box({150, 80, 40, 30}, "#FF0000", 4);
    const StageMark b = box({300, 150, 60, 40}, "#00FF00", 6);
    const StageMark c = box({110, 220, 20, 20}, "#0000FF", 2);
    const TapeTrack track({TapeEvent::add(1, a), TapeEvent::pointer(2, QPointF(200, 100)),
                           TapeEvent::add(3, b), TapeEvent::add(3, c),
                           TapeEvent::pointer(4, QPointF(380, 230)), TapeEvent::pointer(5, std::nullopt),
                           TapeEvent::remove(6, {a.id}), TapeEvent::clear(7), TapeEvent::add(8, a)},
                          {});
    // 161 pixels for 320 points give a factor just above one half, so mark edges fall between
    // pixels and the reported region has to be rounded outwards.
    const QSize size(161, 101); // odd, and not the display's scale
    TapeExport::OverlayCache cache(info, track, {});
    // Starts empty because the overlay before the first event is a null picture. Null is turned
    // into a transparent picture in the loop as well, so that appearing and vanishing marks are
    // compared like any other change.
    QImage before(size, QImage::Format_ARGB32_Premultiplied);
    before.fill(Qt::transparent);
    for (double t : {0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0}) {
        QImage now = cache.image(t, size);
        if (now.isNull()) {
            now = QImage(size, QImage::Format_ARGB32_Premultiplied);
            now.fill(Qt::transparent);
        }
        // Describes the step made by the image() call just above, so it must be read before the
        // next call.
        const QRegion changed = cache.changed();
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                if (!changed.contains(QPoint(x, y))) {
                    ASSERT_EQ(now.pixel(x, y), before.pixel(x, y)) << t << " at " << x << "," << y;
                }
        if (t == 1.5) {
            EXPECT_TRUE(changed.isEmpty());
        }
        if (t == 3.0) {
            // Two boxes far apart, 60 × 40 and 20 × 20 points at half a pixel a point, with their
            // pens and a margin: not the rectangle holding both.
            int area = 0;
            for (const QRect& r : changed)
                area += r.width() * r.height();
            // Both boxes are added at time 3 and so arrive in one step. The rectangle around both
            // would span 250 × 90 points, about 125 × 45 = 5625 pixels, far over the 1600 allowed.
            EXPECT_LE(area, 40 * 30 + 20 * 20) << t;
        }
        // A deep copy, so that drawing done later by the cache can't reach the picture that the
        // next step compares with.
        before = now.copy();
    }
}

// The overlay laid on in the movie's colours: a mark's colour where it is, at the odd edges of
// an odd-sized picture, half transparent, and the same after converting only what changed.
TEST(TapeExport, theYuvOverlayPutsEachColourWhereItBelongs)
{
    // Each chroma sample covers a 2 × 2 block of pixels, so the chroma planes are 5 × 4 here and
    // the last column and row belong to blocks cut off by the edge.
    const QSize size(9, 7);
    QImage plain(size, QImage::Format_RGB32);
    plain.fill(QColor(40, 40, 40));
    const YuvPicture under = YuvPicture::fromImage(plain);
    QImage overlay(size, QImage::Format_ARGB32_Premultiplied);
    overlay.fill(Qt::transparent);
    overlay.setPixel(8, 6, qRgba(0, 200, 0, 255)); // the corner: a block of one pixel
    for (int y : {0, 1})
        for (int x : {6, 7})
            overlay.setPixel(x, y, qRgba(230, 220, 0, 255)); // a whole block at the top edge
    for (int y : {2, 3})
        for (int x : {2, 3})
            overlay.setPixel(x, y, qRgba(0, 0, 128, 128)); // blue at half alpha
    overlay.setPixel(0, 6, qRgba(255, 0, 0, 255));         // alone in its block
    TapeExport::YuvOverlay layer;
    // The first update, with an empty region, converts the whole overlay.
    layer.update(overlay, {});
    YuvPicture out(size);
    layer.blend(under, out);
    const QImage got = out.toImage();
    // Taken back from the converted picture and not from plain, so the rounding of the colour
    // conversion is the same on both sides and unmarked pixels can be compared exactly.
    const QImage base = under.toImage();
    auto near = [&](int x, int y, QColor want, int tolerance = 3) {
        const QColor c = got.pixelColor(x, y);
        EXPECT_LE(std::max({std::abs(c.red() - want.red()), std::abs(c.green() - want.green()),
                            std::abs(c.blue() - want.blue())}),
                  tolerance)
            << x << "," << y << " is " << c.name().toStdString() << ", expected "
            << want.name().toStdString();
    };
    near(8, 6, QColor(0, 200, 0));
    for (int y : {0, 1})
        for (int x : {6, 7})
            near(x, y, QColor(230, 220, 0));
    for (int y : {2, 3})
        for (int x : {2, 3})
            near(x, y, QColor(20, 20, 148)); // half of the grey under half of the blue
    // Its block's chroma is a quarter red, its brightness all of it.
    const QColor red = got.pixelColor(0, 6);
    // Chroma is shared with the unpainted rest of the block, so the pixel can only lean towards
    // red, while luma is kept for each pixel and must match exactly. The row offset uses the
    // stride because a row may be longer than the picture is wide.
    EXPECT_GT(red.red(), red.green() + 40);
    EXPECT_EQ(out.bits(0)[6 * out.stride(0)], YuvPicture::luma(255, 0, 0));
    // Nothing else moved.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // Pixel (1, 6) counts as marked though nothing is painted on it: it shares a chroma
            // sample with the red pixel at (0, 6), so its colour shifts too.
            const bool marked = (x >= 6 && y <= 1) || (x >= 2 && x <= 3 && y >= 2 && y <= 3) ||
                                (x == 8 && y == 6) || (x <= 1 && y >= 6);
            if (!marked) {
                EXPECT_EQ(got.pixel(x, y), base.pixel(x, y)) << x << "," << y;
            }
        }

    // Changed at an odd pixel: its whole block is converted again.
    overlay.setPixel(0, 6, qRgba(0, 0, 0, 0));
    overlay.setPixel(7, 5, qRgba(255, 255, 255, 255));
    layer.update(overlay, QRegion(0, 6, 1, 1) + QRect(7, 5, 1, 1));
    // Blended into the same picture as before. Where the red pixel has gone, the colour underneath
    // must be written back, so blend can't just touch the pixels that are marked now.
    layer.blend(under, out);
    TapeExport::YuvOverlay fresh;
    fresh.update(overlay, {});
    YuvPicture all(size);
    fresh.blend(under, all);
    EXPECT_EQ(out.toImage(), all.toImage());
    EXPECT_EQ(out.toImage().pixel(0, 6), base.pixel(0, 6));
    EXPECT_EQ(out.toImage().pixelColor(7, 5).lightness(), 255);
}

// A wide picture: marks across many groups of pixels, in the last, partial group and alone in
// a group; everything else exactly as it was under, after an update too, and the same pixels
// whichever instructions the processor has.
TEST(TapeExport, theYuvOverlayLaysOnEveryPartOfAWideRow)
{
    const QSize size(1100, 6);
    QImage plain(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            plain.setPixel(x, y, qRgb(x % 200, (x / 7 + y * 30) % 256, 90));
    const YuvPicture under = YuvPicture::fromImage(plain);
    QImage overlay(size, QImage::Format_ARGB32_Premultiplied);
    overlay.fill(Qt::transparent);
    const auto paint = [&](QRect r, QRgb colour) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                overlay.setPixel(x, y, colour);
    };
    const QRgb white = qRgba(255, 255, 255, 255), halfBlack = qRgba(0, 0, 0, 128);
    paint(QRect(QPoint(1000, 0), QPoint(1049, 3)), white);     // across several groups
    // These are columns 1094 to 1099, within the last twelve of the row, 1088 to 1099, which don't
    // fill a group and need handling of their own.
    paint(QRect(QPoint(1094, 2), QPoint(1099, 5)), halfBlack); // the last group holds 12 pixels
    paint(QRect(18, 4, 2, 2), white);                          // alone in its group
    // Reads the overlay as it is at the time of the call, so the same checks hold after the marks
    // have been repainted further down.
    const auto marked = [&](int x, int y) { return qAlpha(overlay.pixel(x, y)) != 0; };

    const auto check = [&](const YuvPicture& out, const char* when) {
        // Names the pass in any failure message, since the same assertions run twice. A failing
        // ASSERT leaves only this lambda, not the test.
        SCOPED_TRACE(when);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const int got = out.bits(0)[y * out.stride(0) + x],
                          was = under.bits(0)[y * under.stride(0) + x];
                const QRgb o = overlay.pixel(x, y);
                if (qAlpha(o) == 255)
                    ASSERT_EQ(got, YuvPicture::luma(qRed(o), qGreen(o), qBlue(o))) << x << "," << y;
                else if (qAlpha(o))
                    ASSERT_NEAR(got, (was * 127 + 16 * 128) / 255.0, 1) << x << "," << y;
                else
                    ASSERT_EQ(got, was) << x << "," << y;
            }
        // Chroma: untouched wherever its 2 × 2 block holds nothing.
        for (int cy = 0; cy < (size.height() + 1) / 2; ++cy)
            for (int cx = 0; cx < (size.width() + 1) / 2; ++cx) {
                // Width and height are even, so 2 * cx + 1 and 2 * cy + 1 stay inside the overlay;
                // an odd size would need a bounds check here.
                if (marked(2 * cx, 2 * cy) || marked(2 * cx + 1, 2 * cy) || marked(2 * cx, 2 * cy + 1) ||
                    marked(2 * cx + 1, 2 * cy + 1))
                    continue;
                for (int plane : {1, 2})
                    ASSERT_EQ(out.bits(plane)[cy * out.stride(plane) + cx],
                              under.bits(plane)[cy * under.stride(plane) + cx])
                        << plane << " at " << cx << "," << cy;
            }
    };
    const auto blend = [&](const TapeExport::YuvOverlay& layer, YuvPicture& out) {
        layer.blend(under, out);
        YuvPicture anyProcessor(size);
        // The last argument selects the code that runs on any processor. Its result must match the
        // default path byte for byte, not just closely.
        layer.blend(under, anyProcessor, true);
        for (int plane : {0, 1, 2})
            for (int y = 0; y < (plane ? (size.height() + 1) / 2 : size.height()); ++y)
                ASSERT_EQ(std::memcmp(out.bits(plane) + y * out.stride(plane),
                                      anyProcessor.bits(plane) + y * anyProcessor.stride(plane),
                                      plane ? 550 : 1100),
                          0)
                    << "plane " << plane << ", row " << y;
    };

    TapeExport::YuvOverlay layer;
    layer.update(overlay, {});
    YuvPicture out(size);
    blend(layer, out);
    check(out, "converted whole");

    // One mark gone and one new: only what changed is converted again.
    paint(QRect(18, 4, 2, 2), qRgba(0, 0, 0, 0));
    paint(QRect(QPoint(500, 1), QPoint(530, 1)), white);
    // The region must name the erased mark as well as the new one, or the old white would stay in
    // the converted layer. The new mark is a single row at y = 1, so its chroma blocks reach
    // beyond the region given.
    layer.update(overlay, QRegion(18, 4, 2, 2) + QRect(QPoint(500, 1), QPoint(530, 1)));
    blend(layer, out);
    check(out, "converted in part");
    TapeExport::YuvOverlay fresh;
    fresh.update(overlay, {});
    YuvPicture all(size);
    fresh.blend(under, all);
    // The partly updated layer must equal one converted from nothing, including places that
    // check() leaves open, such as the chroma under the marks.
    EXPECT_EQ(out.toImage(), all.toImage());
}

TEST(TapeExport, thePointerAloneIsDrawnAndHidingItClearsTheOverlay)
{
    const TapeInfo info(QUuid::createUuid(), "L", utc(2026, 1, 1), 2, QRectF(0, 0, 320, 200));
    const TapeTrack track({TapeEvent::pointer(0.5, QPointF(160, 100)), TapeEvent::pointer(1.0, std::nullopt)},
                          {});
    TapeExport::Looks looks;
    TapeExport::OverlayCache cache(info, track, looks);
    EXPECT_TRUE(cache.image(0.2, {64, 40}).isNull());
    const QImage pointer = cache.image(0.5, {64, 40});
    ASSERT_FALSE(pointer.isNull());
    // The pointer at (160, 100) on a display five times the frame's size lands on pixel (32, 20).
    EXPECT_GT(qAlpha(pointer.pixel(32, 20)), 200);
    EXPECT_EQ(qAlpha(pointer.pixel(0, 0)), 0);
    EXPECT_EQ(cache.image(0.7, {64, 40}), pointer); // same event: remembered
    // Neither the empty moment before the event nor the repeated request at 0.7 may cost a
    // drawing.
    EXPECT_EQ(cache.drawn(), 1);
    EXPECT_TRUE(cache.image(1.0, {64, 40}).isNull());

    // The pointer's look is the one handed in.
    TapeExport::Looks blue;
    blue.pointer.color = StageColor("#0000FF");
    blue.pointer.soft = false;
    TapeExport::OverlayCache other(info, track, blue);
    // At the display's own scale the dot is 18 pixels across; 6 off its centre is its colour.
    const QColor ring = QColor::fromRgba(other.image(0.5, {320, 200}).pixel(166, 100));
    EXPECT_EQ(ring, QColor(0, 0, 255));
}

TEST(TapeExport, anUnreadableRecordingOrUnwritableDestinationEndsWithOneError)
{
    {
        ExportRig x;
        // The job still names the recording, but the reader no longer has it, so the export fails
        // at its source.
        x.rig.reader->movies.clear();
        Reports reports;
        TapeExport::run(x.job, reports.report());
        EXPECT_EQ(reports.finals, 1);
        EXPECT_FALSE(reports.error.isEmpty());
        EXPECT_FALSE(reports.afterFinal);
    }
    {
        ExportRig x;
        // The parent folder doesn't exist. The export has to report that rather than make the
        // folder, which the last check confirms.
        x.job.destination = fs::path(x.rig.dir.path().toStdString()) / "missing" / "out.mov";
        Reports reports;
        TapeExport::run(x.job, reports.report());
        EXPECT_EQ(reports.finals, 1);
        EXPECT_FALSE(reports.error.isEmpty());
        EXPECT_FALSE(fs::exists(x.job.destination.parent_path()));
    }
}

TEST(TapeExport, throughRealMovies)
{
    QTemporaryDir dir;
    const fs::path source = fs::path(dir.path().toStdString()) / "movie.mov";
    const fs::path out = fs::path(dir.path().toStdString()) / "out.mov";
    auto writer = std::make_shared<FfmpegMovieWriter>();
    auto reader = std::make_shared<FfmpegMovieReader>();
    {
        MovieWriter::Settings settings;
        settings.size = QSize(160, 96);
        settings.realTime = false;
        QString error;
        auto output = writer->open(source, settings, &error);
        ASSERT_TRUE(output) << error.toStdString();
        QImage dark(settings.size, QImage::Format_RGB32);
        dark.fill(QColor(30, 30, 30));
        for (int i = 0; i < 15; ++i)
            ASSERT_TRUE(output->push(dark, i / 30.0));
        ASSERT_EQ(output->finish(), QString());
    }
    // Something is already at the destination, so this run also covers replacing an existing file.
    write(out, "the old movie");

    TapeExport::Job job;
    job.info = TapeInfo(QUuid::createUuid(), "Lesson", utc(2026, 1, 1), 0.5, QRectF(0, 0, 320, 192));
    InkStroke s;
    s.kind = InkStroke::Kind::line;
    s.color = StageColor("#FFFFFF");
    s.width = 40;
    // The display is twice the movie's size, so the line at y = 96 with width 40 becomes a band 20
    // pixels high around row 48, and the sample at (80, 48) is well inside it.
    s.points = {{0, 96}, {320, 96}};
    job.track = TapeTrack({TapeEvent::add(0.25, StageMark::make(s))}, {});
    job.movie = source;
    job.destination = out;
    job.reader = reader;
    job.writer = writer;
    Reports reports;
    TapeExport::run(job, reports.report());
    ASSERT_EQ(reports.error, QString());

    QString error;
    auto movie = reader->open(out, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    EXPECT_EQ(movie->info().size, QSize(160, 96));
    int frames = 0;
    while (auto f = movie->next()) {
        ++frames;
        const int grey = qGray(f->image.pixel(80, 48));
        // The mark appears at 0.25, between frame 7 at 0.233 and frame 8 at 0.267. The gap from
        // 0.24 to 0.26 leaves room for rounded timestamps, and the limits of 60 and 200 leave room
        // for lossy compression around the true 30 and 255.
        if (f->t < 0.24) {
            EXPECT_LT(grey, 60) << f->t;
        } else if (f->t > 0.26) {
            EXPECT_GT(grey, 200) << f->t;
        }
    }
    // As many frames as were pushed: the export may neither drop nor repeat one, including the
    // first and the last.
    EXPECT_EQ(frames, 15);
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(out.parent_path()))
        ++files;
    EXPECT_EQ(files, 2); // nothing left beside the new movie
}
