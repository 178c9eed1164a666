// Stage drawing and stamp decoding, timed: `bin/stage-bench [rounds]`.
//  - A board of 0, 500 and 5,000 marks drawn into a 1920 × 1080 image, whole and only within a
//    dirty rectangle of 240 × 240 points (the marks whose bounds meet it).
//  - One SVG stamp decoded at 512 pixels through the image decoder, cached (the library's look)
//    and uncached, against `rsvg-convert -w 512` on the same file. Rounds interleave the
//    measures, so that a busy machine weighs on all alike.
#include "Kettlewing/Stage/StageDraw.h"
#include "Kettlewing/Stage/StampLibrary.h"
#include "KettlewingKit/Stage/StageBoard.h"
#include "Platform/Fake/FakeTrash.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Linux/QtImageDecoder.h"
#include "bench/stamp/ComplexSvg.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Marks go round in sevens: remainders 0 to 4 pick the ink kind at that index, 5 picks index 4
// again, and 6 makes a stamp. A board of 500 therefore holds 71 stamps and 429 strokes.
StageBoard makeBoard(int count, quint32 seed)
{
    // A fixed seed gives the same sequence on each run, so timings from separate runs are of the
    // same board.
    QRandomGenerator random(seed);
    const auto at = [&] { return QPointF(random.bounded(1920.0), random.bounded(1080.0)); };
    const char* stamps[] = {"tick", "star", "n3", "heart", "nice-work"};
    StageBoard board;
    for (int i = 0; i < count; ++i) {
        const int kind = i % 7;
        if (kind == 6) {
            board.add(StageMark::make(
                StampMark{QString::fromLatin1(stamps[i % 5]), at(), 64, 0, StageColor("#0090FF")}));
            continue;
        }
        InkStroke s;
        // The clamp turns remainder 5 into index 4, as 6 has already left through the continue
        // above.
        s.kind = InkStroke::allKinds[size_t(std::min(kind, 4))];
        // Colours repeat every eight marks, which needs at least eight pens in the list.
        s.color = StageColor::pens()[size_t(i % 8)].color;
        s.width = 4;
        QPointF p = at();
        s.points.append(p);
        // Pen and highlighter strokes get 41 points with the starting one. The other kinds get
        // just two, a start and an end.
        const int points = s.kind == InkStroke::Kind::pen || s.kind == InkStroke::Kind::highlighter ? 40 : 1;
        for (int k = 0; k < points; ++k) {
            // Each step moves less than or equal to 6 points along either axis, so a stroke stays
            // within 240 points of its start on each axis, though it may run past the image's
            // edge.
            p += QPointF(random.bounded(12.0) - 6, random.bounded(12.0) - 6);
            s.points.append(p);
        }
        board.add(StageMark::make(s));
    }
    return board;
}

// Clears and redraws either the whole image or, when dirty is given, just that rectangle. Marks
// are drawn in board order, so later ones cover earlier ones.
void drawBoard(QImage& image, const StageBoard& board, StampLibrary& library, const QRectF* dirty)
{
    QPainter p(&image);
    if (dirty) {
        // A mark that meets the rectangle may reach beyond it. The clip keeps it from being
        // painted a second time over pixels that were not cleared.
        p.setClipRect(*dirty);
        // Filling with transparent in the usual SourceOver mode would change nothing. Source
        // replaces the pixels, and the mode is then set back so that the marks blend.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(*dirty, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(image.rect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    for (const StageMark& m : board.marks) {
        if (dirty) {
            const auto b = m.bounds();
            // A mark without bounds is left out of a partial draw but still drawn in a whole one.
            if (!b || !b->intersects(*dirty)) continue;
        }
        if (const auto* ink = m.ink())
            StageDraw::ink(p, *ink, {0, 0});
        else
            StageDraw::stamp(p, *m.stamp(), {0, 0}, library);
    }
}

// Samples in the order they were taken. That order matters: main pairs two series by index to
// compare the same round.
struct Series {
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    // Takes q from 0 (smallest) to 1 (largest) and returns the sample at the nearest rank. With 15
    // samples, 0.5 gives index 7, the eighth. With 4 it gives index 2, the upper of the middle
    // two. It sorts a copy and returns 0 when there are no samples.
    double at(double q) const
    {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[size_t(q * double(s.size() - 1) + 0.5)];
    }
};

void print(const char* name, const Series& s)
{
    std::printf("%-44s min %9.3f  median %9.3f  max %9.3f ms\n", name, s.at(0), s.at(0.5), s.at(1));
}
} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application object is built, so this has to come
    // first. No display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // At least three rounds are run. An argument that is not a number reads as 0 and so also gives
    // three.
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 15;

    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    // The library and the uncached measure below share this one decoder.
    auto decoder = std::make_shared<QtImageDecoder>();
    StampLibrary library(root / "Stamps", std::make_shared<LinuxFileOperations>(),
                         std::make_shared<FakeTrash>(root / "Trash"), decoder);
    const QByteArray svg = complexSvg();
    {
        QFile f(QString::fromStdString((library.folder() / "bench.svg").string()));
        f.open(QIODevice::WriteOnly);
        f.write(svg);
    }
    // The stamp was written after the library was built, so the library has to read its folder
    // again. The file's scope has closed by now, so its contents are on hand.
    library.reload();
    const fs::path svgFile = library.folder() / "bench.svg";

    std::map<int, StageBoard> boards;
    // The seed is the same for each size, so the 500 marks are also the first 500 of the 5,000.
    for (int n : {0, 500, 5000})
        boards[n] = makeBoard(n, 42);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    // Centred on the image: 840 + 120 is 960 and 420 + 120 is 540.
    const QRectF dirty(840, 420, 240, 240);
    // Warm the symbol cache, as a running Stage has it.
    drawBoard(image, boards[5000], library, nullptr);

    std::map<std::string, Series> series;
    const bool haveRsvg = !QStandardPaths::findExecutable(QStringLiteral("rsvg-convert")).isEmpty();
    const QString out = dir.filePath(QStringLiteral("rsvg.png"));
    QElapsedTimer t;
    for (int r = 0; r < rounds; ++r) {
        // The empty board shows what clearing alone costs, a base to hold the other two against.
        for (int n : {0, 500, 5000}) {
            t.start();
            drawBoard(image, boards[n], library, nullptr);
            series["board " + std::to_string(n) + " full"].add(double(t.nsecsElapsed()) / 1e6);
            t.start();
            drawBoard(image, boards[n], library, &dirty);
            series["board " + std::to_string(n) + " dirty 240x240"].add(double(t.nsecsElapsed()) / 1e6);
        }
        ImageDecoder::Request request;
        // The same size as the outside command is asked for, so both draw equally many pixels
        // across.
        request.vectorSide = 512;
        t.start();
        const auto decoded = decoder->decodeFile(svgFile, request);
        series["stamp svg uncached (decoder)"].add(double(t.nsecsElapsed()) / 1e6);
        if (!decoded.ok()) std::fprintf(stderr, "decode failed: %s\n", qPrintable(decoded.error));
        // This untimed look fills the cache, so the timed one after it finds the stamp there.
        library.look(QStringLiteral("custom.bench"));
        t.start();
        library.look(QStringLiteral("custom.bench"));
        series["stamp svg cached (library look)"].add(double(t.nsecsElapsed()) / 1e6);
        library.reload(); // empties the cache for the next round
        if (haveRsvg) {
            t.start();
            // This waits for the command to end, so its time includes starting a process and
            // writing the PNG, neither of which the decoder's time has.
            QProcess::execute(QStringLiteral("rsvg-convert"),
                              {QStringLiteral("-w"), QStringLiteral("512"), QStringLiteral("-o"), out,
                               QString::fromStdString(svgFile.string())});
            series["stamp svg rsvg-convert -w 512"].add(double(t.nsecsElapsed()) / 1e6);
        }
    }
    std::printf("%d rounds, 1920x1080 ARGB32\n", rounds);
    for (const auto& [name, s] : series)
        print(name.c_str(), s);
    if (haveRsvg) {
        Series ratio;
        // Both series gain one sample a round, so equal indexes belong to the same round. A ratio
        // above 1 means the decoder was quicker: 30 ms against 10 ms gives 3.
        const auto& ours = series["stamp svg uncached (decoder)"].ms;
        const auto& theirs = series["stamp svg rsvg-convert -w 512"].ms;
        for (size_t i = 0; i < ours.size(); ++i)
            ratio.add(theirs[i] / ours[i]);
        std::printf("rsvg-convert time / decoder time: min %.2f  median %.2f  max %.2f\n", ratio.at(0),
                    ratio.at(0.5), ratio.at(1));
    }
    return 0;
}
