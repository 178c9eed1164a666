// Stills of a 1920 × 1080 Xvfb screen and text reading of a 600 × 200 crop, each
// beside the outside tool that does the same job: `import -window root` and
// `ffmpeg -f x11grab -frames:v 1` for the still, the `tesseract` command for the
// text. A missing tool skips its row.
#include "Platform/Linux/TesseractTextRecognizer.h"
#include "Platform/Linux/XcbScreenGrab.h"
#include "tests/Platform/Screen/ScreenDisplay.h"

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <memory>

namespace {
const QRect textArea(400, 300, 600, 200);

// The text the reading rows work on, drawn by ImageMagick so the bench needs no
// font machinery of its own; nothing is written to disk.
QImage textPicture()
{
    QProcess convert;
    convert.start(QStringLiteral("convert"),
                  {"-size", "600x200", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "26", "-fill",
                   "black", "-annotate", "+20+60", "Kettlewing reads the text", "-annotate", "+20+130",
                   "of a boxed region 0123456789", "png:-"});
    if (!convert.waitForFinished(30000) || convert.exitCode() != 0) return {};
    return QImage::fromData(convert.readAllStandardOutput(), "PNG");
}

// Every reading row must read what was drawn, or its time means nothing.
const QStringList expectedLines{QStringLiteral("Kettlewing reads the text"),
                                QStringLiteral("of a boxed region 0123456789")};

bool readRight(const std::vector<ReadPiece>& pieces)
{
    QStringList lines;
    for (const auto& piece : pieces)
        lines << piece.text.trimmed();
    return lines == expectedLines;
}

bool readRight(const QByteArray& commandOutput)
{
    QStringList lines;
    for (const QString& line : QString::fromUtf8(commandOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    return lines == expectedLines;
}

struct Screen {
    std::unique_ptr<ScreenDisplay> display;
    QImage crop;
    QByteArray cropPng;
    QString error;
};

// One Xvfb for the whole run, showing the text picture.
Screen& screen()
{
    static Screen s = [] {
        Screen made;
        made.display = std::make_unique<ScreenDisplay>(QSize(1920, 1080));
        if (!made.display->start()) {
            made.error = QString::fromUtf8(made.display->error());
            return made;
        }
        const QImage picture = textPicture();
        if (picture.isNull()) {
            made.error = QStringLiteral("ImageMagick's convert is missing");
            return made;
        }
        made.display->colourWindow(QRect(0, 0, 1920, 1080), QColor(60, 90, 140));
        made.display->pictureWindow(textArea, picture);
        XcbScreenGrab grab(made.display->display());
        const auto outcome = grab.capture(grab.monitorTargets(), {});
        if (outcome.shots.isEmpty()) {
            made.error = QStringLiteral("no still: ") + outcome.error;
            return made;
        }
        made.crop = outcome.shots[0].image.copy(textArea);
        QBuffer buffer(&made.cropPng);
        buffer.open(QIODevice::WriteOnly);
        made.crop.save(&buffer, "PNG");
        return made;
    }();
    return s;
}

bool ready(benchmark::State& state)
{
    if (!screen().error.isEmpty()) {
        state.SkipWithError(screen().error.toUtf8().constData());
        return false;
    }
    return true;
}

// Runs a command to the end, its output thrown away; false when it cannot run.
bool run(const QString& program, const QStringList& arguments, const QByteArray& input = {},
         QByteArray* output = nullptr)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Our engine runs one thread per read; the command gets the same.
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) return false;
    if (!input.isEmpty()) process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return false;
    const QByteArray out = process.readAllStandardOutput();
    if (output) *output = out;
    return true;
}

bool haveTool(benchmark::State& state, const char* name)
{
    if (QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty()) {
        state.SkipWithError((QByteArray(name) + " is not installed").constData());
        return false;
    }
    return true;
}

void captureAllXcb(benchmark::State& state)
{
    if (!ready(state)) return;
    XcbScreenGrab grab(screen().display->display());
    const auto targets = grab.monitorTargets();
    for (auto _ : state) {
        auto outcome = grab.capture(targets, {});
        if (outcome.shots.size() != 1) {
            state.SkipWithError("the capture failed");
            break;
        }
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(captureAllXcb)->Unit(benchmark::kMillisecond)->UseRealTime();

void captureImportWindowRoot(benchmark::State& state)
{
    if (!ready(state) || !haveTool(state, "import")) return;
    const QString display = QString::fromUtf8(screen().display->display());
    for (auto _ : state) {
        // Raw samples to a pipe, so no encoder is timed.
        if (!run("import", {"-display", display, "-window", "root", "rgb:-"})) {
            state.SkipWithError("import failed");
            break;
        }
    }
}
BENCHMARK(captureImportWindowRoot)->Unit(benchmark::kMillisecond)->UseRealTime();

void captureFfmpegX11grab(benchmark::State& state)
{
    if (!ready(state) || !haveTool(state, "ffmpeg")) return;
    const QString display = QString::fromUtf8(screen().display->display());
    for (auto _ : state) {
        if (!run("ffmpeg", {"-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i", display,
                            "-frames:v", "1", "-f", "rawvideo", "-y", "/dev/null"})) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
}
BENCHMARK(captureFfmpegX11grab)->Unit(benchmark::kMillisecond)->UseRealTime();

void readTextWarmEngine(benchmark::State& state)
{
    if (!ready(state)) return;
    TesseractTextRecognizer reader;
    // The first read starts the engine; the timed ones find it waiting.
    reader.recognize(screen().crop, TextRecognizer::Level::accurate, false);
    for (auto _ : state) {
        const auto found = reader.recognize(screen().crop, TextRecognizer::Level::accurate, false);
        if (!readRight(found.pieces)) {
            state.SkipWithError("the crop did not read as its two lines");
            break;
        }
    }
    // The engine reads an enlarged copy: small interface text reads far better that way.
    state.SetLabel(QStringLiteral("enlarged %1x")
                       .arg(TesseractTextRecognizer::upscaleFactor(screen().crop.size()))
                       .toStdString());
}
BENCHMARK(readTextWarmEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

void readTextFastLevel(benchmark::State& state)
{
    if (!ready(state)) return;
    TesseractTextRecognizer reader;
    reader.recognize(screen().crop, TextRecognizer::Level::fast, false);
    for (auto _ : state) {
        if (!readRight(reader.recognize(screen().crop, TextRecognizer::Level::fast, false).pieces)) {
            state.SkipWithError("the crop did not read as its two lines");
            break;
        }
    }
    state.SetLabel(QStringLiteral("enlarged %1x")
                       .arg(TesseractTextRecognizer::upscaleFactor(screen().crop.size()))
                       .toStdString());
}
BENCHMARK(readTextFastLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

void readTextColdEngine(benchmark::State& state)
{
    if (!ready(state)) return;
    for (auto _ : state) {
        TesseractTextRecognizer reader;
        if (!readRight(reader.recognize(screen().crop, TextRecognizer::Level::accurate, false).pieces)) {
            state.SkipWithError("the crop did not read as its two lines");
            break;
        }
    }
    state.SetLabel(QStringLiteral("enlarged %1x")
                       .arg(TesseractTextRecognizer::upscaleFactor(screen().crop.size()))
                       .toStdString());
}
BENCHMARK(readTextColdEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

void readTextTesseractCommand(benchmark::State& state)
{
    if (!ready(state) || !haveTool(state, "tesseract")) return;
    // The same crop through a pipe, as the command would get it without a file.
    for (auto _ : state) {
        QByteArray text;
        if (!run("tesseract", {"stdin", "stdout", "-l", "eng"}, screen().cropPng, &text)) {
            state.SkipWithError("tesseract failed");
            break;
        }
        if (!readRight(text)) {
            state.SkipWithError("the command did not read the crop as its two lines");
            break;
        }
    }
    state.SetLabel("not enlarged");
}
BENCHMARK(readTextTesseractCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
