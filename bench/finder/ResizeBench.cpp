// The image resizer against `vipsthumbnail` on the same 20 pictures of 4000 × 3000, each made
// 800 pixels on its longer side, one process per tool and round, rounds interleaved (the order
// swaps every round). Both are measured from outside: wall time and peak memory.
// Usage: resize-bench [rounds]         (needs vipsthumbnail, from libvips-tools)
//        resize-bench --resize FILE…   (the Kettlewing side of one round)
#include "Kettlewing/Resize/ResizeEngine.h"
#include "Platform/Linux/LazyImageResizer.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Trash.h"
#include "bench/finder/ProcessMeter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
constexpr int pictureCount = 20;

// The measured child process: main starts this same binary with --resize, so files begin at
// argv[2]. A picture that fails is reported and the loop goes on, but one failure is enough to
// make the exit code 1, which main then reads as the round's status.
int resizeAll(int argc, char** argv)
{
    LazyImageResizer pictures;
    LinuxFileOperations files;
    auto trash = Trash::unavailable();
    ResizeOptions o;
    // The box bounds both sides: 4000 × 3000 scales by 800 / 4000 = 0.2 to 800 × 600.
    o.size = ResizeOptions::Box{800, 800, {}};
    int failed = 0;
    for (int i = 2; i < argc; ++i) {
        const ResizeOutcome out = ResizeEngine::resize(argv[i], o, {pictures, files, *trash});
        if (out.kind != ResizeOutcome::Kind::resized) {
            std::fprintf(stderr, "%s: %s\n", argv[i], qPrintable(out.message));
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}

// Takes away one tool's results so that the next run starts from the same directory. A name with
// "(800" in it or starting with "tn_" goes; the sources, such as photo-3.jpg, match neither and
// stay for the next round. The "tn_" must agree with the -o pattern given to vipsthumbnail in
// main.
void clean(const fs::path& dir)
{
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.find("(800") != std::string::npos || name.starts_with("tn_")) fs::remove(e.path());
    }
}
} // namespace

int main(int argc, char** argv)
{
    // Has to come first: the child must only resize, never make pictures or start rounds of its
    // own.
    if (argc > 1 && std::string(argv[1]) == "--resize") return resizeAll(argc, argv);
    // atoi gives 0 for text that is no number, and max lifts that to 1, so at least one round runs
    // and the vectors below are not empty when min_element is dereferenced.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // The real path of the running binary, so the child is the same build whatever argv[0] or the
    // working directory says.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    // The process id keeps two benches running at once out of each other's pictures.
    const fs::path dir = fs::temp_directory_path() / ("kw-resize-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Noise compresses like a photograph: every picture about 4 MB at quality 90.
    if (runMeasured({"vips", "gaussnoise", (dir / "noise.v").string(), "4000", "3000"}).status != 0 ||
        runMeasured({"vips", "cast", (dir / "noise.v").string(), (dir / "base.v").string(), "uchar"})
                .status != 0 ||
        runMeasured(
            {"vips", "bandjoin",
             (dir / "base.v").string() + " " + (dir / "base.v").string() + " " + (dir / "base.v").string(),
             (dir / "rgb.v").string()})
                .status != 0 ||
        runMeasured({"vips", "copy", (dir / "rgb.v").string(), (dir / "photo-0.jpg[Q=90]").string()})
                .status != 0) {
        // Each vips step reads what the one before it wrote, and the || chain stops at the first
        // that fails. A vips that can't be started counts too, as status 127.
        std::fprintf(stderr, "couldn't make the pictures with the vips command\n");
        return 1;
    }
    std::vector<std::string> pictures;
    for (int i = 0; i < pictureCount; ++i) {
        const fs::path p = dir / ("photo-" + std::to_string(i) + ".jpg");
        // Number 0 was written by vips; the other 19 are byte copies of it, so every picture costs
        // the same to decode.
        if (i > 0) fs::copy_file(dir / "photo-0.jpg", p, fs::copy_options::overwrite_existing);
        pictures.push_back(p.string());
    }
    for (const char* f : {"noise.v", "base.v", "rgb.v"})
        fs::remove(dir / f);

    std::vector<std::string> ours{self.string(), "--resize"};
    ours.insert(ours.end(), pictures.begin(), pictures.end());
    // vipsthumbnail puts the source's base name in place of %s: photo-3.jpg becomes
    // tn_photo-3.jpg, which clean() finds by its prefix.
    std::vector<std::string> theirs{"vipsthumbnail", "-s", "800", "-o", (dir / "tn_%s.jpg[Q=85]").string()};
    theirs.insert(theirs.end(), pictures.begin(), pictures.end());

    // Ratios are taken within a round, where both tools met much the same machine load. Their
    // median can differ from the ratio of the medians: 100/200, 300/300 and 100/400 ms give 0.50,
    // while the medians 100 and 300 give 0.33.
    std::vector<double> ratio, cpuRatio, memRatio, ourMs, theirMs, ourKb, theirKb;
    for (int r = 0; r < rounds; ++r) {
        Measured a, b;
        if (r % 2 == 0) {
            a = runMeasured(ours);
            clean(dir);
            b = runMeasured(theirs);
        } else {
            b = runMeasured(theirs);
            clean(dir);
            a = runMeasured(ours);
        }
        clean(dir);
        // A status of 127 means the tool couldn't be started, -1 that it didn't exit normally.
        if (a.status != 0 || b.status != 0) {
            std::fprintf(stderr, "round %d failed (%d, %d)\n", r, a.status, b.status);
            return 1;
        }
        ourMs.push_back(a.ms);
        theirMs.push_back(b.ms);
        ourKb.push_back(double(a.maxRssKb));
        theirKb.push_back(double(b.maxRssKb));
        ratio.push_back(a.ms / b.ms);
        cpuRatio.push_back(a.cpuMs / b.cpuMs);
        // The divisor is kept at 1 or more, so a peak reported as 0 can't divide by zero.
        memRatio.push_back(double(a.maxRssKb) / double(std::max(1L, b.maxRssKb)));
        std::printf(
            "round %d: Kettlewing %.0f ms (cpu %.0f) %ld KB, vipsthumbnail %.0f ms (cpu %.0f) %ld KB\n",
            r + 1, a.ms, a.cpuMs, a.maxRssKb, b.ms, b.cpuMs, b.maxRssKb);
        // Into a pipe or file stdout is buffered in blocks; the flush shows each round as it ends.
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    std::printf("%d pictures of 4000x3000 to 800 px, %d rounds\n", pictureCount, rounds);
    std::printf("time ratio Kettlewing/vipsthumbnail: min %.2f median %.2f max %.2f\n",
                *std::min_element(ratio.begin(), ratio.end()), median(ratio),
                *std::max_element(ratio.begin(), ratio.end()));
    std::printf("cpu time ratio Kettlewing/vipsthumbnail: min %.2f median %.2f max %.2f\n",
                *std::min_element(cpuRatio.begin(), cpuRatio.end()), median(cpuRatio),
                *std::max_element(cpuRatio.begin(), cpuRatio.end()));
    std::printf("peak memory ratio Kettlewing/vipsthumbnail: min %.2f median %.2f max %.2f\n",
                *std::min_element(memRatio.begin(), memRatio.end()), median(memRatio),
                *std::max_element(memRatio.begin(), memRatio.end()));
    std::printf("median: Kettlewing %.0f ms, vipsthumbnail %.0f ms\n", median(ourMs), median(theirMs));
    std::printf("peak memory median: Kettlewing %.0f KB, vipsthumbnail %.0f KB\n", median(ourKb),
                median(theirKb));
    return 0;
}
