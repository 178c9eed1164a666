// Recording a lesson tape against ffmpeg's screen grab, on a private 1920 × 1080 Xvfb where
// another process's 1280 × 720 window repaints every 1/30 s. Each round runs, one after the
// other in alternating order, the tape recorder (TapeRecorder over the X11 screen stream and
// the FFmpeg movie writer, in a process of its own) and
// `ffmpeg -f x11grab -framerate 30 -c:v libx264` with the writer's encoder settings (preset
// veryfast, tune zerolatency, w × h × 4 bit/s, a keyframe a second, no B-frames), each for the
// same seconds. Per run: CPU time (user + system, from wait4), the frames the movie lacks
// against 30 a second over its length (ffprobe's packet count), and the peak RSS. Then the
// ratios ours / ffmpeg, min / median / max over the rounds.
// Usage: tape-record-bench [seconds = 60] [rounds = 3]
#include "Kettlewing/Tape/TapeRecorder.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/X11ScreenStream.h"
#include "Platform/Platform.h"
#include "Platform/ScreenStream.h"
#include "tests/support/XSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

constexpr int screenWidth = 1920, screenHeight = 1080;

// The other process: a 1280 × 720 window of 64 × 36 cells whose colours change every 1/30 s.
int paint()
{
    // A null name makes xcb read DISPLAY, which launch() has set to the private server before this
    // process began.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    // The values must stand in the order of their mask bits: back pixel first, then
    // override-redirect, which keeps a window manager from placing or framing the window.
    const std::uint32_t values[] = {0x202020, 1u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 300, 180, 1280, 720, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, w);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, w, 0, nullptr);
    xcb_flush(c);
    auto next = std::chrono::steady_clock::now();
    std::uint32_t late = 0;
    // The loop has no end of its own: it returns once the connection breaks, and otherwise main()
    // ends the process with SIGTERM.
    for (std::uint32_t frame = 0;; ++frame) {
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x) {
                // The frame term shifts every cell's colour from one frame to the next. For frame
                // 1, x 2, y 3: v = 14 + 39 + 5 = 58, so red is 174, green 293 & 0xff = 37 and blue
                // 76.
                const std::uint32_t v = std::uint32_t(x * 7 + y * 13) + frame * 5;
                const std::uint32_t pixel =
                    ((v * 3) & 0xff) << 16 | ((v * 5 + y) & 0xff) << 8 | ((v + x * 9) & 0xff);
                xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
                const xcb_rectangle_t r{std::int16_t(x * 20), std::int16_t(y * 20), 20, 20};
                xcb_poly_fill_rectangle(c, w, gc, 1, &r);
            }
        // A round trip: the reply comes only after the server has handled the requests before it,
        // so fills can't pile up in its queue faster than it draws them. The reply is malloc'ed
        // and has to be freed.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (xcb_connection_has_error(c)) return 0;
        // The deadline moves on from the previous one, not from the present time, so small
        // oversleeps don't add up into a slower frame rate.
        next += std::chrono::microseconds(33333);
        // Late by a frame or more: the frames missed are not painted.
        if (std::chrono::steady_clock::now() > next + std::chrono::microseconds(33333)) {
            // Counts the stalls, not the frames lost in them: a pause of 200 ms adds one.
            // Restarting the schedule from now avoids a burst of frames to catch up.
            ++late;
            next = std::chrono::steady_clock::now();
        }
        if (frame % 300 == 299) std::fprintf(stderr, "  (painter: %u frames, %u late)\n", frame + 1, late);
        std::this_thread::sleep_until(next);
    }
}

// The recorder's own process: films the whole display into `folder` for `seconds`.
int record(int argc, char** argv, double seconds, const std::string& folder)
{
    QCoreApplication app(argc, argv);
    Platform::installLinuxBackends();
    TapeRecorder::Stage stage;
    stage.board = [] { return StageBoard{}; };
    stage.origins = [] { return WindowOrigins{}; };
    stage.pointer = [] { return std::optional<QPointF>(); };
    auto recorder = std::make_shared<TapeRecorder>(
        QUuid::createUuid(), TapeRecorder::Display{QRectF(0, 0, screenWidth, screenHeight), 1},
        std::filesystem::path(folder), stage);
    int status = 0;
    recorder->start([&](std::optional<QString> failure) {
        if (!failure) return;
        std::fprintf(stderr, "recording failed: %s\n", qPrintable(*failure));
        status = 1;
        app.quit();
    });
    // Armed as soon as start() returns, without waiting for its callback, so time spent starting
    // up counts towards the seconds.
    QTimer::singleShot(int(seconds * 1000), &app, [&] {
        recorder->stop([&](std::optional<TapeInfo> info) {
            if (!info) status = 1;
            // Quitting waits for the callback of stop(), which keeps the event loop running until
            // the recorder reports its result.
            app.quit();
        });
    });
    app.exec();
    if (auto* x11 = dynamic_cast<X11ScreenStream*>(&Platform::get<ScreenStream>()))
        std::fprintf(stderr, "  (ours: %llu frames composed)\n",
                     static_cast<unsigned long long>(x11->framesComposed()));
    return status;
}

// The X server's CPU seconds so far: the Xvfb child of this process.
double serverCpu()
{
    QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // The name stands in parentheses and may itself hold spaces or a ')', so fields can be
        // counted reliably only after the last one.
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0 || !line.left(close).contains("(Xvfb")) continue;
        // Skipping ") " puts the 3rd field at index 0, so field n is at n - 3: the parent (4th) at
        // 1, utime at 11, stime at 12.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // After the name: state, ppid, ... utime (14th field of the line) and stime (15th).
        if (fields.size() < 13 || fields[1].toInt() != getpid()) continue;
        // The fields are in clock ticks: 250 ticks at 100 a second make 2.5 s.
        return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
    }
    return 0;
}

// One recording's results. The zeros stay where a step fails, and ok becomes true only in
// measureMovie(), so it also implies that the recorder exited with 0.
struct Run {
    double server = 0; // the X server's CPU seconds meanwhile
    double total = 0;  // cpu + server
    double cpu = 0;    // seconds, user + system
    double rssMiB = 0; // peak
    double length = 0; // the movie's seconds
    int frames = 0;    // in the movie
    int missing = 0;   // against 30 a second over its length
    bool ok = false;
};

// Starts a program on the given display and returns at once with its pid; the caller has to reap
// it, through waitFor() or waitpid().
pid_t launch(const std::vector<std::string>& argv, const QByteArray& display, bool quiet = true)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.constData(), 1);
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
        }
        // The pointers borrow from argv's strings, which live until execvp replaces the process.
        // execvp needs the closing null pointer.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only if execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, whose pending output would otherwise appear twice; 127 makes waitFor()
        // return false.
        _exit(127);
    }
    return pid;
}

// Reaps the child and takes its own usage from wait4, not a sum over earlier children. CPU and
// memory are filled in even when the child failed; the result is true only for a normal exit with
// 0.
bool waitFor(pid_t pid, Run& run)
{
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Linux gives ru_maxrss in KiB: 204800 becomes 200 MiB.
    run.rssMiB = double(usage.ru_maxrss) / 1024.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Fills in length, frames and missing from ffprobe's JSON. Without a video stream in the answer,
// the run keeps its zeros and ok stays false.
void measureMovie(const QString& file, Run& run)
{
    QProcess p;
    // Counting packets reads the file through without decoding it, which is much quicker than
    // counting decoded frames.
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
             QStringLiteral("v:0"), QStringLiteral("-count_packets"), QStringLiteral("-show_entries"),
             QStringLiteral("stream=nb_read_packets:format=duration"), QStringLiteral("-of"),
             QStringLiteral("json"), file});
    p.waitForFinished(60000);
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    const QJsonArray streams = o.value(QStringLiteral("streams")).toArray();
    if (streams.isEmpty()) return;
    // ffprobe writes these numbers as JSON strings, hence toString() before the conversion.
    run.frames = streams.first().toObject().value(QStringLiteral("nb_read_packets")).toString().toInt();
    run.length =
        o.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    // A movie of 60.02 s should hold lround(1800.6) = 1801 frames; with 1795 in it, 6 are missing.
    // Surplus frames count as 0, not as a negative number.
    run.missing = std::max(0, int(std::lround(run.length * 30)) - run.frames);
    run.ok = run.frames > 0;
}

// Sorts its own copy, so the caller's order stays. The list must not be empty; ratios() returns
// before calling it in that case.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Pairs the runs by round and divides the chosen field: 12 s against 20 s gives 0.6. Rounds where
// ffmpeg's value is 0 are left out, which avoids dividing by zero.
void ratios(const char* what, const std::vector<Run>& ours, const std::vector<Run>& theirs,
            double Run::*field)
{
    std::vector<double> r;
    for (std::size_t i = 0; i < ours.size(); ++i)
        if (theirs[i].*field > 0) r.push_back(ours[i].*field / (theirs[i].*field));
    if (r.empty()) {
        std::printf("%-10s ratio: n/a\n", what);
        return;
    }
    std::printf("%-10s ours/ffmpeg min %.3f  median %.3f  max %.3f\n", what,
                *std::min_element(r.begin(), r.end()), median(r), *std::max_element(r.begin(), r.end()));
}

void loadAverage()
{
    double l[3] = {0, 0, 0};
    if (getloadavg(l, 3) == 3) std::printf("load average %.2f %.2f %.2f\n", l[0], l[1], l[2]);
}

} // namespace

// One program in three roles: started plainly it runs the benchmark, and it launches itself with
// --paint and --record for the other two. The roles are checked first, since the words would
// otherwise be parsed as seconds.
int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--paint") == 0) return paint();
    if (argc >= 4 && std::strcmp(argv[1], "--record") == 0)
        return record(argc, argv, std::atof(argv[2]), argv[3]);

    // Text that isn't a number parses as 0 and so gives the minimum of 2 s.
    const double seconds = argc >= 2 ? std::max(2.0, std::atof(argv[1])) : 60.0;
    const int rounds = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 3;
    XSession::Options options;
    options.screens = {QSize(screenWidth, screenHeight)};
    XSession x(options);
    if (!x.start()) {
        std::fprintf(stderr, "no Xvfb: %s\n", qPrintable(x.error()));
        return 1;
    }
    const std::string self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toStdString();
    // One painter runs through all rounds, so both recorders film the same kind of changing
    // picture.
    const pid_t painter = launch({self, "--paint"}, x.display(), false);
    // Gives the painter time to connect and map its window before the first recording.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    QTemporaryDir temp;
    // 1920 × 1080 × 4 = 8294400 bit/s.
    const std::string bitRate = std::to_string(qint64(screenWidth) * screenHeight * 4);

    std::printf("recording %.0f s of a %dx%d display at 30 fps, %d rounds\n", seconds, screenWidth,
                screenHeight, rounds);
    loadAverage();
    std::vector<Run> ours, theirs;
    for (int round = 0; round < rounds; ++round) {
        Run mine, ffmpeg;
        auto runOurs = [&] {
            const double server0 = serverCpu();
            const QString folder = temp.filePath(QStringLiteral("ours%1").arg(round));
            QDir().mkpath(folder);
            const pid_t pid =
                launch({self, "--record", std::to_string(seconds), folder.toStdString()}, x.display(), false);
            if (waitFor(pid, mine)) measureMovie(folder + QStringLiteral("/movie.mov"), mine);
            // The server's time includes drawing for the painter as well as serving the recorder,
            // so cpu+X compares whole loads and not the capture alone.
            mine.server = serverCpu() - server0;
            mine.total = mine.cpu + mine.server;
        };
        auto runFfmpeg = [&] {
            const double server0 = serverCpu();
            const QString file = temp.filePath(QStringLiteral("ffmpeg%1.mov").arg(round));
            const pid_t pid =
                launch({"ffmpeg",      "-nostdin",
                        "-loglevel",   "error",
                        "-f",          "x11grab",
                        "-framerate",  "30",
                        "-video_size", std::to_string(screenWidth) + "x" + std::to_string(screenHeight),
                        "-i",          x.display().toStdString() + "+0,0",
                        "-t",          std::to_string(seconds),
                        "-c:v",        "libx264",
                        "-preset",     "veryfast",
                        "-tune",       "zerolatency",
                        "-b:v",        bitRate,
                        "-g",          "30",
                        "-bf",         "0",
                        "-pix_fmt",    "yuv420p",
                        "-y",          file.toStdString()},
                       x.display(), false);
            if (waitFor(pid, ffmpeg)) measureMovie(file, ffmpeg);
            ffmpeg.server = serverCpu() - server0;
            ffmpeg.total = ffmpeg.cpu + ffmpeg.server;
        };
        // Swapping the order spreads slow drifts, such as heat or caches, over both sides.
        if (round % 2 == 0) {
            runOurs();
            runFfmpeg();
        } else {
            runFfmpeg();
            runOurs();
        }
        for (const auto& [name, r] : {std::pair{"ours", mine}, std::pair{"ffmpeg", ffmpeg}})
            std::printf(
                "round %d %-6s cpu %6.2f s  X server %6.2f s  rss %6.1f MiB  movie %6.2f s  frames %5d  "
                "missing %4d%s\n",
                round + 1, name, r.cpu, r.server, r.rssMiB, r.length, r.frames, r.missing,
                r.ok ? "" : "  FAILED");
        std::fflush(stdout);
        // Failed runs are stored too: ratios() and the sum below rely on equal indexes meaning the
        // same round.
        ours.push_back(mine);
        theirs.push_back(ffmpeg);
    }
    loadAverage();
    ratios("cpu", ours, theirs, &Run::cpu);
    ratios("cpu+X", ours, theirs, &Run::total);
    ratios("rss", ours, theirs, &Run::rssMiB);
    int missingOurs = 0, missingTheirs = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        missingOurs += ours[i].missing;
        missingTheirs += theirs[i].missing;
    }
    std::printf("missing frames in all: ours %d, ffmpeg %d\n", missingOurs, missingTheirs);
    // The painter never stops by itself while the server is up. It is ended and reaped here,
    // before the session object goes out of scope.
    kill(painter, SIGTERM);
    waitpid(painter, nullptr, 0);
    return 0;
}
