// One SVG stamp of 200 filled paths decoded at 512 pixels by the image decoder against
// `rsvg-convert -w 512` on the same file, the two in turn: the decoder as the running app
// calls it (in this process, its engine loaded by the first round's warm-up) and
// rsvg-convert as a whole process. Wall and processor time, pair by pair.
// Usage: svg-stamp-bench [rounds]       (needs rsvg-convert, from librsvg2-bin)
//        svg-stamp-bench --write FILE   (the stamp, for timing whole processes on the same file)
//        svg-stamp-bench --decode FILE  (one decode, as a program of its own)
#include "Platform/Linux/QtImageDecoder.h"
#include "bench/finder/ProcessMeter.h"
#include "bench/stamp/ComplexSvg.h"

#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Row {
    std::vector<double> v;
    double at(double q) const
    {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s[size_t(q * double(s.size() - 1) + 0.5)];
    }
};

void print(const char* name, const Row& r, const char* unit)
{
    std::printf("%-40s min %8.2f  median %8.2f  max %8.2f %s\n", name, r.at(0), r.at(0.5), r.at(1), unit);
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ImageDecoder::Request request;
    request.vectorSide = 512;
    QtImageDecoder decoder;
    if (argc > 2 && std::string(argv[1]) == "--write") {
        QFile f(QString::fromLocal8Bit(argv[2]));
        return f.open(QIODevice::WriteOnly) && f.write(complexSvg()) > 0 ? 0 : 1;
    }
    if (argc > 2 && std::string(argv[1]) == "--decode") {
        const auto r = decoder.decodeFile(argv[2], request);
        return r.ok() && r.image.width() == 512 ? 0 : 1;
    }
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("stamp.svg")).toStdString();
    const std::string png = dir.filePath(QStringLiteral("rsvg.png")).toStdString();
    {
        QFile f(QString::fromStdString(file));
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(complexSvg());
    }
    if (!decoder.decodeFile(file, request).ok()) return 1; // loads what decoding needs, as a first stamp does
    Row ours, oursCpu, rsvg, rsvgCpu, wall, cpu;
    for (int r = 0; r < rounds; ++r) {
        const double c0 = processCpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        const auto decoded = decoder.decodeFile(file, request);
        ours.v.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        oursCpu.v.push_back(processCpuMs() - c0);
        if (!decoded.ok() || decoded.image.width() != 512) {
            std::fprintf(stderr, "decode failed: %s\n", qPrintable(decoded.error));
            return 1;
        }
        const Measured m = runMeasured({"rsvg-convert", "-w", "512", "-o", png, file});
        if (m.status != 0) {
            std::fprintf(stderr, "rsvg-convert failed (%d)\n", m.status);
            return 1;
        }
        rsvg.v.push_back(m.ms);
        rsvgCpu.v.push_back(m.cpuMs);
        wall.v.push_back(ours.v.back() / m.ms);
        cpu.v.push_back(oursCpu.v.back() / std::max(m.cpuMs, 0.001));
    }
    std::printf("a 200-path SVG at 512 px, %d rounds in turn\n", rounds);
    print("decoder in the app, wall", ours, "ms");
    print("decoder in the app, processor", oursCpu, "ms");
    print("rsvg-convert -w 512, wall", rsvg, "ms");
    print("rsvg-convert -w 512, processor", rsvgCpu, "ms");
    print("decoder / rsvg-convert, wall", wall, "");
    print("decoder / rsvg-convert, processor", cpu, "");
    return 0;
}
