// Exporting a lesson tape against ffmpeg laying a still picture over the same movie. The tape: a
// 1920 × 1080, 30 fps recording (ffmpeg's testsrc2, written once with the tape recorder's encoder
// settings: one encoder thread, so one slice a picture, which leaves the decoders frame threads
// only) of `minutes` minutes with `marks` pen strokes of 12 points added at even times and
// never cleared. Ours: TapeExport::run (decode, marks laid on every frame in the movie's YUV,
// encode). The anchor: `ffmpeg -i movie -i still.png -filter_complex overlay -c:v libx264` with
// the same encoder settings (preset veryfast, tune zerolatency, w × h × 4 bit/s, a keyframe a
// second, no B-frames, and ffmpeg's own default of as many threads as the encoder likes, which
// the export's writer asks for too), the still being the tape's last overlay. Rounds alternate
// which goes first; the ratio ours / ffmpeg of the wall time (and of the CPU time) min / median /
// max.
// Usage: tape-export-bench [minutes = 5] [rounds = 3] [marks = 2000]
#include "Kettlewing/Tape/TapeExport.h"
#include "Platform/Linux/InstallLinux.h"
#include "Platform/MovieReader.h"
#include "Platform/MovieWriter.h"
#include "Platform/Platform.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int width = 1920, height = 1080;

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void printRatios(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs)
{
    std::vector<double> r;
    for (std::size_t i = 0; i < ours.size(); ++i)
        if (theirs[i] > 0) r.push_back(ours[i] / theirs[i]);
    if (r.empty()) return;
    std::printf("%-5s ours/ffmpeg min %.3f  median %.3f  max %.3f\n", what,
                *std::min_element(r.begin(), r.end()), median(r), *std::max_element(r.begin(), r.end()));
}

void loadAverage()
{
    double l[3] = {0, 0, 0};
    if (getloadavg(l, 3) == 3) std::printf("load average %.2f %.2f %.2f\n", l[0], l[1], l[2]);
}

QStringList encoderSettings()
{
    return {QStringLiteral("-c:v"),     QStringLiteral("libx264"),
            QStringLiteral("-preset"),  QStringLiteral("veryfast"),
            QStringLiteral("-tune"),    QStringLiteral("zerolatency"),
            QStringLiteral("-b:v"),     QString::number(qint64(width) * height * 4),
            QStringLiteral("-g"),       QStringLiteral("30"),
            QStringLiteral("-bf"),      QStringLiteral("0"),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
}

bool ffmpeg(const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                                                  QStringLiteral("error"), QStringLiteral("-y")} +
                                          arguments);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

TapeTrack strokes(int marks, double duration)
{
    QRandomGenerator random(31);
    const auto& pens = StageColor::pens();
    TapeTrack track;
    for (int i = 0; i < marks; ++i) {
        InkStroke ink;
        ink.kind = InkStroke::Kind::pen;
        ink.color = pens[i % pens.size()].color;
        ink.width = 4;
        QPointF p(random.bounded(100, width - 100), random.bounded(100, height - 100));
        for (int j = 0; j < 12; ++j) {
            ink.points.append(p);
            p += QPointF(random.bounded(-12, 13), random.bounded(-12, 13));
        }
        track.events.append(TapeEvent::add(duration * (i + 1) / (marks + 1), StageMark::make(ink)));
    }
    return track;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const double minutes = argc >= 2 ? std::max(0.1, std::atof(argv[1])) : 5.0;
    const int rounds = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 3;
    const int marks = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 2000;
    const double duration = minutes * 60;
    Platform::installLinuxBackends();

    QTemporaryDir temp;
    const QString source = temp.filePath(QStringLiteral("movie.mov"));
    std::printf("making a %.0f s %dx%d source movie...\n", duration, width, height);
    std::fflush(stdout);
    if (!ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("testsrc2=size=%1x%2:rate=30").arg(width).arg(height),
                            QStringLiteral("-t"), QString::number(duration)} +
                encoderSettings() + QStringList{QStringLiteral("-threads"), QStringLiteral("1"), source})) {
        std::fprintf(stderr, "ffmpeg could not make the source movie\n");
        return 1;
    }

    TapeExport::Job job;
    job.info = TapeInfo(QUuid::createUuid(), QStringLiteral("Bench"), QDateTime::currentDateTimeUtc(),
                        duration, QRectF(0, 0, width, height));
    job.track = strokes(marks, duration);
    job.movie = source.toStdString();
    job.reader = Platform::shared<MovieReader>();
    job.writer = Platform::shared<MovieWriter>();
    // The still: the tape's last overlay.
    const QString still = temp.filePath(QStringLiteral("still.png"));
    {
        TapeExport::OverlayCache cache(job.info, job.track, job.looks);
        if (!cache.image(duration, QSize(width, height)).save(still)) {
            std::fprintf(stderr, "the still could not be written\n");
            return 1;
        }
    }

    std::printf("exporting %.0f s at %dx%d with %d marks, %d rounds\n", duration, width, height, marks,
                rounds);
    loadAverage();
    std::vector<double> oursWall, theirsWall, oursCpu, theirsCpu;
    using Clock = std::chrono::steady_clock;
    for (int round = 0; round < rounds; ++round) {
        double wall[2] = {0, 0}, cpu[2] = {0, 0};
        bool ok[2] = {false, false};
        auto runOurs = [&] {
            job.destination = temp.filePath(QStringLiteral("ours.mov")).toStdString();
            QString error;
            const double cpu0 = cpuSeconds(RUSAGE_SELF);
            const auto t0 = Clock::now();
            TapeExport::run(job, [&](double, bool done, const QString& e) {
                if (done) error = e;
            });
            wall[0] = std::chrono::duration<double>(Clock::now() - t0).count();
            cpu[0] = cpuSeconds(RUSAGE_SELF) - cpu0;
            ok[0] = error.isEmpty();
            if (!ok[0]) std::fprintf(stderr, "export failed: %s\n", qPrintable(error));
        };
        auto runFfmpeg = [&] {
            const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
            const auto t0 = Clock::now();
            ok[1] =
                ffmpeg(QStringList{QStringLiteral("-i"), source, QStringLiteral("-i"), still,
                                   QStringLiteral("-filter_complex"), QStringLiteral("[0:v][1:v]overlay")} +
                       encoderSettings() + QStringList{temp.filePath(QStringLiteral("ffmpeg.mov"))});
            wall[1] = std::chrono::duration<double>(Clock::now() - t0).count();
            cpu[1] = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
        };
        if (round % 2 == 0) {
            runOurs();
            runFfmpeg();
        } else {
            runFfmpeg();
            runOurs();
        }
        std::printf("round %d  ours %7.2f s (cpu %7.2f s)%s  ffmpeg %7.2f s (cpu %7.2f s)%s\n", round + 1,
                    wall[0], cpu[0], ok[0] ? "" : " FAILED", wall[1], cpu[1], ok[1] ? "" : " FAILED");
        std::fflush(stdout);
        oursWall.push_back(wall[0]);
        theirsWall.push_back(wall[1]);
        oursCpu.push_back(cpu[0]);
        theirsCpu.push_back(cpu[1]);
    }
    loadAverage();
    printRatios("time", oursWall, theirsWall);
    printRatios("cpu", oursCpu, theirsCpu);
    return 0;
}
