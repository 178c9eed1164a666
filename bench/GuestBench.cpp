// Stage guests, timed on a private 1920 × 1080 Xvfb: `bin/guest-bench [rounds]`.
//  - Stroke to board: 50 approved guests in the real guest room (preview off) over the real Stage
//    controller, each sending a stroke a second (50 a second in all) for ten seconds, as the
//    server hands them over: the message's bytes parsed, then the room's receive. Timed from the
//    message to the mark's arrival on the board (StageEvents), p50 / p99, stills on. Rows: stamps
//    (on the board at once), ink with a reader that answers at once (the room's own path and its
//    thread hops), ink with the Tesseract check (what the app runs). Goal: p99 under 10 ms.
//  - Handwriting check: one reading of a 1,600-px page of words drawn as strokes, from the read
//    to the answer on the main thread (engine warm), against the `tesseract` command on the same
//    PNG with the same settings (no word lists, LSTM, automatic layout, one thread), interleaved.
//    Goal: p95 at most half the command's.
//  - Stills: one still of the display to Base64 (the Stage open, its palette left out, its
//    overlay kept) against `ffmpeg -f x11grab -frames:v 1` scaled to 960 wide into JPEG, on the
//    same server, interleaved. Goal: at most half.
//  - Confidence: the Tesseract lines of words and scribbles drawn as strokes, read as the check
//    reads them and kept at bars from 0 to 60: how many pages of a word find it, and how many
//    scribbles find a starter-list word; and the word pages enlarged as interface text is.
// Every ratio is ours / the anchor's per interleaved pair: min / median / max.
#include "Kettlewing/Stage/Guests/GuestPeer.h"
#include "Kettlewing/Stage/Guests/GuestRoom.h"
#include "Kettlewing/Stage/Guests/GuestStage.h"
#include "Kettlewing/Stage/Guests/GuestStills.h"
#include "Kettlewing/Stage/Guests/HandwritingReader.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StageOverlayWindow.h"
#include "Kettlewing/Stage/StagePalette.h"
#include "Kettlewing/Stage/StampLibrary.h"
#include "KettlewingKit/Guests/GuestMessage.h"
#include "KettlewingKit/Guests/GuestRules.h"
#include "KettlewingKit/Guests/WordFilter.h"
#include "KettlewingNet/StageServer.h"
#include "Platform/Fake/FakeCompositing.h"
#include "Platform/Fake/FakePointerEvents.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/TesseractTextRecognizer.h"
#include "Platform/Linux/XcbScreenGrab.h"
#include "Platform/Platform.h"
#include "tests/Platform/Screen/ScreenDisplay.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainterPath>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <vector>

namespace {

// Nearest-rank percentile, with `p` from 0 to 1; the list is taken by value because it is sorted
// here. For 500 values and p 0.99 the index is 0.99 × 499 + 0.5 = 494.51, cut to 494. An empty
// list gives 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

// Summarises the runs or pairs of one row. For an even count the median is the upper of the two
// middle values: of 1, 2, 3, 4 it is 3. An empty list gives zeros, so a row that was skipped still
// prints.
Spread spread(std::vector<double> v)
{
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// A guest's connection that throws away what it is sent.
class QuietGuest : public GuestPeer {
public:
    // Filled in through `setGuest` while the room receives the guest's hello; strokeLoad reads it
    // back to approve that guest.
    std::optional<qint64> number;
    int stills = 0;
    std::optional<qint64> guest() const override { return number; }
    void setGuest(qint64 n) override { number = n; }
    bool isRemote() const override { return false; }
    void setRemote(bool) override {}
    void send(const QByteArray& json) override
    {
        if (json.contains("\"screen\"")) ++stills;
    }
    void sendAndClose(const HostMessage&) override {}
    void close() override {}
};

// A reader that answers at once with nothing read.
class InstantReader : public TextRecognizer {
public:
    Recognition recognize(const QImage&, Level, bool) override { return {}; }
};

QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Names a mark by its first point, rounded to sixteenths of a screen point, so that a mark on the
// board can be matched to the message that caused it. (100.5, 20.25) gives 1608 × 1000000 + 324.
// The y part stays far below the factor of a million on this display, so x and y can't run into
// each other.
qint64 key(QPointF screen)
{
    return qint64(std::llround(screen.x() * 16)) * 1000000 + std::llround(screen.y() * 16);
}

// Words drawn as strokes: each glyph outline of a font as pen strokes, shaken like a hand,
// slanted and on a wavy baseline. Points in screen points from `origin`.
QList<StageMark> handwritten(const QString& text, const QFont& font, QPointF origin, double shake,
                             QRandomGenerator& random)
{
    QPainterPath path;
    path.addText(QPointF(0, 0), font, text);
    // Between -0.1 and 0.1. Glyph points above the baseline have negative y, so a positive slant
    // moves the tops of letters to the right: at 0.1, a point 100 above the baseline moves by 10.
    const double slant = (random.bounded(20.0) - 10) / 100;
    QList<StageMark> marks;
    // One stroke per closed outline, with its curves flattened to points: a letter with a hole,
    // such as an "o", gives two strokes.
    for (const QPolygonF& polygon : path.toSubpathPolygons()) {
        InkStroke ink;
        ink.width = 6;
        for (const QPointF& p : polygon) {
            // The baseline rises and falls by 6 points, one full wave in about 565 points of text
            // (2π × 90).
            const double wave = 6 * std::sin(p.x() / 90);
            ink.points << origin + QPointF(p.x() - slant * p.y() + random.bounded(2 * shake) - shake,
                                           p.y() + wave + random.bounded(2 * shake) - shake);
        }
        if (ink.points.size() >= 2) marks << StageMark::make(ink);
    }
    return marks;
}

// One to four random walks of 60 points each, every step at most 30 points along either axis. They
// look like ink but spell nothing on purpose, so a word found in them counts as a false hit.
QList<StageMark> scribble(QRandomGenerator& random)
{
    QList<StageMark> marks;
    const int count = 1 + int(random.bounded(4));
    for (int s = 0; s < count; ++s) {
        InkStroke ink;
        ink.width = 6;
        QPointF p(100 + random.bounded(600.0), 100 + random.bounded(200.0));
        for (int i = 0; i < 60; ++i) {
            ink.points << p;
            p += QPointF(random.bounded(60.0) - 30, random.bounded(60.0) - 30);
        }
        marks << StageMark::make(ink);
    }
    return marks;
}

// Runs a command to the end; false when it could not run or failed.
bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Holds an OpenMP program such as the `tesseract` command to one thread, so that its times
    // compare with a reading on one thread here.
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) return false;
    // Ends the program's standard input, so one that reads it sees the end at once instead of
    // waiting.
    process.closeWriteChannel();
    // A run past 60 s, a crash and a non-zero exit code all count as failure, and `output` is then
    // left as it was.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return false;
    if (output) *output = process.readAllStandardOutput();
    return true;
}

// Stroke to board

struct LoadRow {
    const char* name;
    std::vector<double> latencies; // ms, of the marks that reached the board
    std::vector<double> receiving; // ms, the parse and the room's receive of each message
    // `sent` counts messages, whether or not they led to a mark; `held` counts what the room still
    // held back once the run was over.
    int sent = 0, held = 0;
};

// Runs one row of the load: opens a room, brings in and approves the guests, sends messages from a
// timer, and times each mark through a hook on StageEvents. The room, its guests and the hook last
// for this call; the Stage controller and StageEvents are shared with the other runs, so the board
// is cleared before and after and the hook is taken out again.
LoadRow strokeLoad(const char* name, bool stamps, std::shared_ptr<TextRecognizer> recognizer,
                   std::shared_ptr<ScreenGrab> grab, int seconds)
{
    LoadRow row{name, {}, {}, 0, 0};
    GuestRoom::Services s;
    s.stage = &GuestStage::forController();
    s.defaults = std::make_shared<MemoryDefaults>();
    s.recognizer = std::move(recognizer);
    s.grab = std::move(grab);
    // The room gets a server of its own, but the guests don't connect to it: their messages go
    // straight to `receive` below, so no network time is in the figures.
    s.server = [](QObject* parent) {
        StageServer::Config config;
        config.address = [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
        config.pagePort = 0;
        config.livePort = 0;
        return new StageServer(config, parent);
    };
    GuestRoom room(std::move(s));
    room.setPreview(false);
    room.open();
    StageController::shared().clear();
    // The engine loads before the guests write, as the invite's warm-up does.
    (void)QTest::qWaitFor([&] { return room.reader().ready(); }, 20000);

    constexpr int guests = 50;
    // The room is handed plain pointers to these guests. Holding each through a unique_ptr keeps
    // its address the same while the vector grows.
    std::vector<std::unique_ptr<QuietGuest>> peers;
    for (int g = 0; g < guests; ++g) {
        peers.push_back(std::make_unique<QuietGuest>());
        // The hello carries the room's own token. By the time `receive` returns, the guest must
        // have its number, because the approval that follows dereferences it.
        room.receive(
            *GuestMessage::parse(
                json({{"type", "hello"}, {"name", QStringLiteral("G%1").arg(g)}, {"token", room.token()}})),
            peers.back().get());
        room.approve(*peers.back()->number);
    }

    QHash<qint64, qint64> sentAt; // first point → ns
    QElapsedTimer clock;
    clock.start();
    // Takes the time for a mark that started at a point sent below, and passes over others. The
    // entry is erased once matched, so one message can't be counted twice.
    const auto onMark = [&](const StageMark& mark) {
        const QList<QPointF> points = mark.points();
        if (points.isEmpty()) return;
        const auto it = sentAt.find(key(points.first()));
        if (it == sentAt.end()) return;
        row.latencies.push_back(double(clock.nsecsElapsed() - *it) / 1e6);
        sentAt.erase(it);
    };
    // The hook holds references to this function's locals, so it has to come off the shared list
    // before they go.
    StageEvents::shared().onMark.append(onMark);

    const QRectF display = room.display();
    // A fixed seed, so the ink rows draw the same sequence of pen strokes in each run.
    QRandomGenerator random(7);
    int seq = 0;
    QTimer tick;
    // 1000 / 50 = 20 ms between messages. The guests take turns, so each one's next message comes
    // 50 ticks, or one second, later.
    tick.setInterval(1000 / guests);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const int g = seq % guests;
        // Each message starts at a place of its own, as the matching needs: x moves on by 0.0003
        // of the display a message, and y gives each guest a row. Message 120 comes from guest 20
        // and starts at (0.056, 0.39). x repeats after 3000 messages, far more than the 500 or so
        // of a ten-second run, and even then stays below 0.92.
        const QPointF first(0.02 + (seq % 3000) * 0.0003, 0.03 + g * 0.018);
        QByteArray bytes;
        if (stamps) {
            bytes = json({{"type", "stamp"}, {"id", "tick"}, {"at", QJsonArray{first.x(), first.y()}}});
        } else {
            // Sixteen points that move right by 0.002 to 0.004 of the display's width a step while
            // wobbling up and down, so a stroke is at most 0.06 wide.
            QJsonArray points;
            QPointF p = first;
            for (int i = 0; i < 16; ++i) {
                points.append(QJsonArray{p.x(), p.y()});
                p += QPointF(0.002 + random.bounded(0.002), random.bounded(0.006) - 0.003);
            }
            bytes = json({{"type", "stroke"}, {"kind", "pen"}, {"points", points}});
        }
        // Noted before the message is parsed and received, because a mark may reach the board
        // while `receive` is still running; noted later, it would find no entry. The point is
        // turned into screen points first, since marks are matched in those. Building the JSON
        // above is not timed.
        sentAt.insert(key(GuestRules::toScreen(first, display)), clock.nsecsElapsed());
        const qint64 start = clock.nsecsElapsed();
        if (const auto message = GuestMessage::parse(bytes)) room.receive(*message, peers[size_t(g)].get());
        // The part that the main thread spends on a message, apart from waiting for a reader's
        // answer.
        row.receiving.push_back(double(clock.nsecsElapsed() - start) / 1e6);
        ++row.sent;
        ++seq;
    });
    tick.start();
    // A real event loop, as the app runs: QTest::qWait sleeps 10 ms between its rounds, which
    // would hold every answer coming back from the reader's thread.
    {
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    tick.stop();
    // The last checks answer or run out.
    QElapsedTimer waited;
    waited.start();
    // The hook is still in place here, so marks let through late get their latency too. Without
    // this wait the slowest checks would be missing from the percentiles.
    while (room.pendingChecks() > 0 && waited.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    row.held = int(room.held().size());
    // Takes off the hook added above, which must still be the last in the list.
    StageEvents::shared().onMark.removeLast();
    room.close();
    StageController::shared().clear();
    return row;
}

// The handwriting check's page and the confidence measurement

QImage checkPage(QRandomGenerator& random)
{
    // The two lines of text are placed by their baselines, 320 points apart, which leaves room
    // between them for letters of 220 pixels.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(220);
    QList<StageMark> marks = handwritten(QStringLiteral("Hello class"), font, {100, 300}, 2, random);
    marks << handwritten(QStringLiteral("see you all soon"), font, {100, 620}, 2, random);
    return HandwritingReader::render(marks, StageController::shared().library());
}

// A line of text as Tesseract found it, with its confidence from 0 to 100.
struct Line {
    QString text;
    float confidence;
};

// Every line the engine finds, at the check's settings (`factor` 1: the page as drawn), with its
// confidence.
std::vector<Line> readLines(tesseract::TessBaseAPI& engine, const QImage& page, int factor = 1)
{
    // One byte a pixel, as SetImage is told below. Qt pads rows to four bytes, so the row length
    // is passed as well: a page 101 pixels wide has rows of 104 bytes.
    QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    if (factor > 1) grey = grey.scaled(grey.size() * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    engine.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    // Goes after SetImage, which the resolution belongs to. It grows with the enlargement, so the
    // letters keep their size in points: at factor 3 the page is three times as wide, at 288 dots
    // an inch.
    engine.SetSourceResolution(96 * factor);
    std::vector<Line> lines;
    // A failed reading looks the same to callers as a page without text: no lines.
    if (engine.Recognize(nullptr) != 0) return lines;
    std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
    if (!it) return lines;
    // The iterator already stands on the first line, so a line is read before moving on. The text
    // it returns is an array the caller must free, hence the unique_ptr.
    do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        const QString line = text ? QString::fromUtf8(text.get()).trimmed() : QString();
        if (!line.isEmpty()) lines.push_back({line, it->Confidence(tesseract::RIL_TEXTLINE)});
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

// Joins the lines whose confidence reaches the bar: with lines at 72 and 41, a bar of 50 keeps the
// first alone. A confidence equal to the bar is kept.
QString kept(const std::vector<Line>& lines, float bar)
{
    QStringList out;
    for (const Line& l : lines)
        if (l.confidence >= bar) out << l.text;
    return out.join(QLatin1Char(' '));
}

// Reads pages whose text is known, and scribbles that have none, and counts at each bar what would
// be found. Each page is read once and its lines are then filtered for every bar, so the bars are
// compared on the same readings.
void confidence()
{
    // With no active parallel level allowed, OpenMP runs its parallel regions on one thread, as
    // the command is made to do in `run`.
    omp_set_max_active_levels(0);
    tesseract::TessBaseAPI engine;
    // Names and values pair up by position. The word lists are loaded during Init, so switching
    // them off has to happen there; set afterwards it would come too late. The last argument of
    // Init is false so that `debug_file` is accepted too, which sends the engine's messages away
    // from the report.
    std::vector<std::string> names{"debug_file", "load_system_dawg", "load_freq_dawg"};
    std::vector<std::string> values{"/dev/null", "0", "0"};
    if (engine.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
        std::printf("confidence: no English data\n");
        return;
    }
    engine.SetPageSegMode(tesseract::PSM_AUTO);
    StampLibrary& library = StageController::shared().library();
    QRandomGenerator random(11);
    // The starter list, and everyday words for a larger sample of what the engine finds.
    QStringList words = WordFilter::starter().words;
    words << QStringList{"hello",   "class",   "teacher",  "maths",  "school", "lesson", "answer", "great",
                         "science", "history", "music",    "paper",  "window", "garden", "yellow", "purple",
                         "seven",   "thirty",  "question", "friend", "winter", "summer", "monday", "pizza"};
    const QList<QFont> fonts = [] {
        QFont sans(QStringLiteral("DejaVu Sans"));
        QFont serif(QStringLiteral("DejaVu Serif"));
        serif.setItalic(true);
        QFont script(QStringLiteral("Z003"));
        QList<QFont> all{sans, serif, script};
        for (QFont& f : all)
            f.setPixelSize(110);
        return all;
    }();
    // Position 5 is the bar of 50, which the summary at the end picks out by index.
    const float bars[] = {0, 10, 20, 30, 40, 50, 60};
    constexpr int barCount = int(std::size(bars));
    // A page adds at most one to each bar, so each count can be set against the number of pages
    // for the same font and case.
    int found[3][2][barCount] = {}; // font, capitals, bar
    int pages[3][2] = {};
    std::vector<float> wordConfidences;
    double asDrawnMs = 0, enlargedMs = 0;
    int enlargedFound = 0, enlargement = 1;
    for (const QString& word : words) {
        // The report counts its words with this same limit of three letters; the two have to
        // change together.
        if (word.size() < 3) continue;
        for (int f = 0; f < 3; ++f)
            for (int caps = 0; caps < 2; ++caps) {
                const QString text = caps ? word.toUpper() : word.toLower();
                const QImage page =
                    HandwritingReader::render(handwritten(text, fonts[f], {100, 200}, 2.5, random), library);
                // A page that came out empty is not counted in `pages` either, so it doesn't lower
                // the share found.
                if (page.isNull()) continue;
                const std::vector<Line> lines = readLines(engine, page);
                // A filter of just this word, so that another listed word misread on the page is
                // no hit.
                const WordFilter one({word});
                ++pages[f][caps];
                // The same page enlarged as interface text is before reading.
                enlargement = TesseractTextRecognizer::upscaleFactor(page.size());
                QElapsedTimer timer;
                timer.start();
                const std::vector<Line> enlarged = readLines(engine, page, enlargement);
                enlargedMs += double(timer.nsecsElapsed()) / 1e6;
                if (one.blocked(kept(enlarged, 50))) ++enlargedFound;
                // Reads the page as drawn a second time for the clock alone. The reading that gave
                // `lines` is not timed, so neither of the two timings includes the first reading
                // of a page.
                timer.restart();
                (void)readLines(engine, page);
                asDrawnMs += double(timer.nsecsElapsed()) / 1e6;
                // Stays at -1 when no line holds the word by itself, which tells that case from a
                // line found with confidence 0. When several lines hold it, the surest one counts.
                float best = -1;
                for (const Line& l : lines)
                    if (one.blocked(l.text)) best = std::max(best, l.confidence);
                if (best >= 0) wordConfidences.push_back(best);
                for (int b = 0; b < barCount; ++b)
                    if (one.blocked(kept(lines, bars[b]))) ++found[f][caps][b];
            }
    }
    int falseHits[barCount] = {};
    constexpr int scribbles = 120;
    for (int i = 0; i < scribbles; ++i) {
        const std::vector<Line> lines =
            readLines(engine, HandwritingReader::render(scribble(random), library));
        // Here any word of the starter list is a hit, since a scribble has no word of its own to
        // look for.
        for (int b = 0; b < barCount; ++b)
            if (WordFilter::starter().blocked(kept(lines, bars[b]))) ++falseHits[b];
    }
    const char* fontNames[] = {"sans", "serif italic", "script (Z003)"};
    std::printf(
        "\nconfidence bar: pages of one word (%d of 3+ letters: the starter list and everyday words) that "
        "find it\n",
        int(std::count_if(words.begin(), words.end(), [](const QString& w) { return w.size() >= 3; })));
    std::printf("  %-24s", "bar");
    for (float b : bars)
        std::printf(" %6.0f", double(b));
    std::printf("\n");
    for (int f = 0; f < 3; ++f)
        for (int caps = 0; caps < 2; ++caps) {
            std::printf("  %-15s %-8s", fontNames[f], caps ? "CAPS" : "lower");
            for (int b = 0; b < barCount; ++b)
                std::printf(" %3d/%-2d", found[f][caps][b], pages[f][caps]);
            std::printf("\n");
        }
    std::printf("  %-24s", "scribbles with a hit");
    for (int b = 0; b < barCount; ++b)
        std::printf(" %3d/%-2d", falseHits[b], scribbles);
    std::printf("\n");
    // Adds up the three fonts in both cases at the bar of 50, the same bar the enlarged pages were
    // counted at, so the two shares printed next can be compared directly.
    int pageCount = 0, foundAt50 = 0;
    for (int f = 0; f < 3; ++f)
        for (int caps = 0; caps < 2; ++caps) {
            pageCount += pages[f][caps];
            foundAt50 += found[f][caps][5];
        }
    std::printf("  at bar 50, the pages as drawn (x1, the check): %d/%d found, %.0f ms a page; enlarged as "
                "interface text (x%d): %d/%d found, %.0f ms a page\n",
                foundAt50, pageCount, asDrawnMs / std::max(1, pageCount), enlargement, enlargedFound,
                pageCount, enlargedMs / std::max(1, pageCount));
    if (!wordConfidences.empty()) {
        const Spread c = spread(std::vector<double>(wordConfidences.begin(), wordConfidences.end()));
        std::printf(
            "  confidence of the line that held the word: min %.0f / median %.0f / max %.0f (%zu pages)\n",
            c.min, c.median, c.max, wordConfidences.size());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Set before the application object exists, so that settings and caches looked up through
    // these variables land in a folder that is removed at the end.
    QTemporaryDir home;
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(var, QFile::encodeName(home.path() + QLatin1Char('/') + QString::fromLatin1(var)));
    // Declared before the application so that it is destroyed after it: the X server must outlive
    // the Qt connection to it.
    ScreenDisplay display(QSize(1920, 1080));
    if (!display.start()) {
        std::fprintf(stderr, "no Xvfb: %s\n", display.error().constData());
        return 1;
    }
    // Qt picks its platform plugin and display while QApplication is constructed, so both
    // variables have to be set by then.
    qputenv("DISPLAY", display.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    // The count applies to the handwriting and still parts; the load always has its own three
    // runs. Fewer than 3 rounds become 3, and so does text that isn't a number, which atoi reads
    // as 0.
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 20;
    const bool only = argc > 2;
    const QString part = only ? QString::fromLatin1(argv[2]) : QString();

    // The services are installed before the Stage controller is first asked for below, so that it
    // finds these in place.
    Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
    auto apps = std::make_shared<FakeRunningApps>();
    apps->ownPid = QCoreApplication::applicationPid();
    Platform::install<RunningApps>(apps);
    Platform::install<PointerEvents>(std::make_shared<FakePointerEvents>());
    Platform::install<Compositing>(std::make_shared<FakeCompositing>());

    // Something to see: a picture of noise and bands on the screen, from another client.
    QImage picture(1920, 1080, QImage::Format_RGB32);
    // The noise gives the JPEG encoders real detail to work on. Blue is 0 to 63 of noise plus 0 or
    // 128 by diagonal band, so it reaches 191 at most and stays within a byte.
    QRandomGenerator noise(3);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y,
                             qRgb((x / 7) % 256, (y / 5 + x / 40) % 256,
                                  int(noise.bounded(64)) + ((x + y) / 30 % 2) * 128));
    display.pictureWindow(QRect(0, 0, 1920, 1080), picture);
    display.sync();

    auto grab = std::make_shared<XcbScreenGrab>(display.display());
    // One recogniser serves both the Tesseract load row and the handwriting check.
    auto tesseractReader = std::make_shared<TesseractTextRecognizer>();

    StageController& stage = StageController::shared();
    stage.open();
    stage.setDrawing(false);
    InkStroke ink;
    ink.width = 8;
    ink.points = {{300, 300}, {900, 500}, {1500, 300}};
    stage.add(StageMark::make(ink));
    QTest::qWait(300);

    if (!only || part.startsWith(QLatin1String("load"))) {
        std::printf("stroke message to mark on the board, 50 guests, 50 strokes/s, 10 s a run, %d runs; ms\n",
                    3);
        std::vector<double> p99[3], p50[3], receiving[3];
        int sent[3] = {}, shown[3] = {}, held[3] = {};
        const char* names[3] = {"stamps", "ink, reader answers at once", "ink, Tesseract check"};
        // Each run goes through all three rows before the next begins, so a machine that slows
        // down over time affects the rows alike instead of the last one most.
        for (int r = 0; r < 3; ++r)
            for (int row = 0; row < 3; ++row) {
                // `loadink` stops at a single run of the row whose reader answers at once: the
                // room's own path without Tesseract.
                if (part == QLatin1String("loadink") && (r > 0 || row != 1)) continue;
                std::shared_ptr<TextRecognizer> reader =
                    row == 2 ? std::static_pointer_cast<TextRecognizer>(tesseractReader)
                             : std::static_pointer_cast<TextRecognizer>(std::make_shared<InstantReader>());
                const LoadRow out = strokeLoad(names[row], row == 0, reader, grab, 10);
                // The percentiles are taken within each run, and the report then gives their
                // spread over the runs. They cover marks that arrived; the ones that didn't show
                // in the "on board" count, so the two need reading together.
                p99[row].push_back(percentile(out.latencies, 0.99));
                p50[row].push_back(percentile(out.latencies, 0.50));
                receiving[row].push_back(percentile(out.receiving, 0.99));
                sent[row] += out.sent;
                shown[row] += int(out.latencies.size());
                held[row] += out.held;
            }
        for (int row = 0; row < 3; ++row) {
            // Rows skipped by `loadink` have empty lists and print as zeros.
            const Spread a = spread(p99[row]), b = spread(p50[row]);
            const Spread c = spread(receiving[row]);
            std::printf("  %-30s p99 %7.2f / %7.2f / %7.2f   p50 %7.2f / %7.2f / %7.2f   on board %d of %d, "
                        "held %d; the receive alone p99 %.2f / %.2f / %.2f\n",
                        names[row], a.min, a.median, a.max, b.min, b.median, b.max, shown[row], sent[row],
                        held[row], c.min, c.median, c.max);
        }
        std::fflush(stdout);
    }

    if (!only || part == QLatin1String("check")) {
        // A fixed seed, so the shaken page is the same each time the bench runs. PNG loses
        // nothing, so the command gets the pixels our reader gets.
        QRandomGenerator random(5);
        const QImage page = checkPage(random);
        QTemporaryDir folder;
        const QString png = folder.filePath(QStringLiteral("page.png"));
        page.save(png, "PNG");
        HandwritingReader reader(tesseractReader);
        // Loads the engine ahead of the first round. The command is a new process each time, so
        // its figure includes starting up and loading the engine in every round.
        reader.warmUp();
        (void)QTest::qWaitFor([&] { return reader.ready(); }, 20000);
        std::vector<double> ours, theirs, ratios;
        QString ourText, theirText;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer t;
            t.start();
            bool done = false;
            reader.read(page, [&](const QStringList& lines) {
                ourText = lines.join(QLatin1Char(' '));
                done = true;
            });
            // Turns the event loop without sleeping, so no wait of the bench's own is added to the
            // time. The callback writes to this round's locals, so the round can't end before it
            // has run.
            while (!done)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            ours.push_back(double(t.nsecsElapsed()) / 1e6);
            t.restart();
            QByteArray out;
            // These options mirror the check's settings: engine mode 1 is LSTM alone, layout mode
            // 3 is automatic, and both word lists are off.
            if (!run(QStringLiteral("tesseract"),
                     {png, "stdout", "-l", "eng", "--oem", "1", "--psm", "3", "-c", "load_system_dawg=0",
                      "-c", "load_freq_dawg=0"},
                     &out)) {
                std::printf("tesseract command failed\n");
                break;
            }
            theirs.push_back(double(t.nsecsElapsed()) / 1e6);
            theirText = QString::fromUtf8(out).simplified();
            // Each reading is set against the command run right after it, so a busy moment on the
            // machine tends to weigh on both sides of the ratio.
            ratios.push_back(ours.back() / theirs.back());
        }
        const Spread r = spread(ratios);
        std::printf("\nhandwriting check, %d × %d page, %d pairs interleaved; ms\n", page.width(),
                    page.height(), int(ours.size()));
        // The ratio at the end of this row divides the two p95s, which is what the goal is about;
        // the next row shows how the ratio varies from pair to pair.
        std::printf("  ours p95 %.1f (p50 %.1f)   tesseract command p95 %.1f (p50 %.1f)   p95 ratio %.2f\n",
                    percentile(ours, 0.95), percentile(ours, 0.5), percentile(theirs, 0.95),
                    percentile(theirs, 0.5), percentile(ours, 0.95) / percentile(theirs, 0.95));
        std::printf("  ratio per pair min / median / max: %.2f / %.2f / %.2f\n", r.min, r.median, r.max);
        std::printf("  ours read \"%s\"; the command read \"%s\"\n", qPrintable(ourText),
                    qPrintable(theirText));
        std::fflush(stdout);
    }

    // The pass with the palette shown has to come first: hiding it is not undone afterwards.
    for (const bool hidePalette : {false, true}) {
        if (only && part != QLatin1String("still")) break;
        if (hidePalette && stage.palette()) stage.palette()->hide();
        QTest::qWait(200);
        GuestStills stills(grab);
        QScreen* screen = QGuiApplication::primaryScreen();
        // The overlays are named as windows to keep in the picture. The palette is not among them,
        // so while it shows, the still has a window to leave out.
        QList<quintptr> keep;
        for (StageOverlayWindow* overlay : stage.overlays())
            keep << quintptr(overlay->winId());
        // Asked after the hiding above, so the label printed below says what was really on the
        // screen in this pass.
        const bool paletteShown = stage.palette() && stage.palette()->isVisible();
        std::vector<double> ours, theirs, ratios;
        qsizetype ourBytes = 0, theirBytes = 0;
        // The form x11grab takes: the display's name, then the offset of the corner to grab from,
        // as in ":5+0,0".
        const QString input = QString::fromLatin1(display.display()) + QStringLiteral("+0,0");
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer t;
            t.start();
            QString text;
            if (!stills.take(screen, keep, [&](QString s) { text = std::move(s); })) break;
            // Ends when the text arrives or when the still is no longer running, so a still that
            // fails can't hold the bench here for good.
            while (text.isEmpty() && stills.running())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            // One more turn of the loop, for an answer that was queued just as the still stopped
            // running. It counts towards our time.
            QCoreApplication::processEvents();
            ours.push_back(double(t.nsecsElapsed()) / 1e6);
            // Characters of Base64, where ffmpeg's figure below is plain JPEG bytes. Base64 writes
            // 4 characters for 3 bytes, so 30,000 bytes of JPEG would show here as 40,000.
            ourBytes = text.size();
            t.restart();
            QByteArray out;
            // The height of -1 keeps the proportions, so 1920 × 1080 becomes 960 × 540. The
            // picture goes to standard output, where `run` collects it, so no file is written.
            if (!run(QStringLiteral("ffmpeg"),
                     {"-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i", input,
                      "-frames:v", "1", "-vf", "scale=960:-1", "-q:v", "8", "-f", "image2pipe", "-c:v",
                      "mjpeg", "pipe:1"},
                     &out)) {
                std::printf("ffmpeg failed\n");
                break;
            }
            theirs.push_back(double(t.nsecsElapsed()) / 1e6);
            theirBytes = out.size();
            ratios.push_back(ours.back() / theirs.back());
        }
        const Spread o = spread(ours), a = spread(theirs), r = spread(ratios);
        std::printf(
            "\nstill of 1920 × 1080 to 960 wide (palette %s, overlay kept), %d pairs interleaved; ms\n",
            paletteShown ? "shown, left out" : "hidden: nothing to leave out", int(ours.size()));
        std::printf("  ours (to Base64, %lld chars)   %7.1f / %7.1f / %7.1f\n", qlonglong(ourBytes), o.min,
                    o.median, o.max);
        std::printf("  ffmpeg x11grab (JPEG, %lld bytes) %7.1f / %7.1f / %7.1f\n", qlonglong(theirBytes),
                    a.min, a.median, a.max);
        std::printf("  ratio min / median / max: %.2f / %.2f / %.2f\n", r.min, r.median, r.max);
        std::fflush(stdout);
    }

    if (!only || part == QLatin1String("confidence")) confidence();
    // Closed while the application and its display are still there; both go when main returns.
    stage.close();
    return 0;
}
