// Glenrow against the outside anchors, on the same trees in one run, rounds interleaved:
//   1. the preview of 10,000 names with a regular expression and a counter, as the window
//      computes it on every keystroke (disk checks included, the rows of the keystroke before
//      handed on as the window hands them), against `rename -n` with the same
//      pattern and counter on the same files (a whole process, which also asks the disk for
//      each new name), the two in turn: the goal is under 30 ms and no slower than rename;
//   2. renaming 10,000 files in one folder: Glenrow (preview, journal, two moves per file)
//      against Debian's Perl `rename` and `mmv`.
// Usage: rename-bench [rounds]   (needs /usr/bin/rename and /usr/bin/mmv)
#include "KettlewingKit/Rename/Renamer.h"
#include "Platform/FileRenameDisk.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "bench/finder/ProcessMeter.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
constexpr int fileCount = 10000;

// Processor time of this process, all its threads (the disk may be asked from several): on a
// shared, busy machine the wall clock also counts the time other processes held the processor.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void makeTree(const fs::path& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    char name[32];
    for (int i = 1; i <= fileCount; ++i) {
        std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
        std::ofstream(dir / name) << i;
    }
}

std::vector<RenameItem> load(const fs::path& dir)
{
    std::vector<RenameItem> items;
    for (const auto& e : fs::directory_iterator(dir))
        if (auto item = RenameItem::load(e.path())) items.push_back(*item);
    return Renamer::inNameOrder(std::move(items));
}

bool renamedAll(const fs::path& dir)
{
    return fs::exists(dir / "Trip 00001.jpg") && fs::exists(dir / "Trip 10000.jpg") &&
           !fs::exists(dir / "IMG_00001.jpg");
}

struct Stats {
    std::vector<double> runs;
    double min() const { return *std::min_element(runs.begin(), runs.end()); }
    double max() const { return *std::max_element(runs.begin(), runs.end()); }
    double median() const
    {
        auto r = runs;
        std::sort(r.begin(), r.end());
        return r[r.size() / 2];
    }
};

double runTool(const QString& program, const QStringList& args, const fs::path& dir)
{
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(dir.native()));
    const auto t0 = Clock::now();
    p.start(program, args);
    p.waitForFinished(-1);
    const double t = ms(Clock::now() - t0);
    if (p.exitCode() != 0 || !renamedAll(dir)) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        std::exit(1);
    }
    return t;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(0, std::atoi(argv[1])) : 5;
    QTemporaryDir scratch;
    const fs::path base = scratch.path().toStdString();
    const fs::path dir = base / "photos";
    auto ops = std::make_shared<LinuxFileOperations>();
    FileRenameDisk disk(ops, base / "journal");

    // 1. Preview per keystroke.
    makeTree(dir);
    const auto items = load(dir);
    RenameOptions o;
    o.regex = true;
    o.find = "IMG_(\\d+)";
    o.replace = "Trip {n:5} $1";
    std::vector<std::string> dryRun{"/usr/bin/rename", "-n",
                                    "s/IMG_(\\d+)/sprintf(\"Trip %05d %s\", ++$::n, $1)/e"};
    for (const auto& item : items)
        dryRun.push_back(item.path.native());
    Stats preview, previewCpu, rename, ratio;
    std::vector<RenameRow> last; // the window hands the rows of the preview before to the next
    for (int i = 0; i < 30; ++i) {
        const double c0 = cpuMs();
        const auto t0 = Clock::now();
        auto p = Renamer::preview(items, o, disk, std::move(last));
        preview.runs.push_back(ms(Clock::now() - t0));
        previewCpu.runs.push_back(cpuMs() - c0);
        if (p.error || p.rows.back().status != RenameRow::Status::rename) return 1;
        last = std::move(p.rows);
        if (rounds == 0) continue;
        const Measured m = runMeasured(dryRun);
        if (m.status != 0) {
            std::fprintf(stderr, "rename -n failed (%d)\n", m.status);
            return 1;
        }
        rename.runs.push_back(m.ms);
        ratio.runs.push_back(preview.runs.back() / m.ms);
    }
    std::printf("preview of %d names (regex + counter + disk checks): min %.2f  median %.2f  max %.2f ms "
                "(goal < 30 ms)\n",
                fileCount, preview.min(), preview.median(), preview.max());
    std::printf("  processor time of the same:                      min %.2f  median %.2f  max %.2f ms\n",
                previewCpu.min(), previewCpu.median(), previewCpu.max());
    if (rounds > 0) {
        std::printf(
            "rename -n, the same pattern, counter and files:     min %.2f  median %.2f  max %.2f ms\n",
            rename.min(), rename.median(), rename.max());
        std::printf("  preview / rename -n, pair by pair:                min %.2f  median %.2f  max %.2f "
                    "(goal <= 1.0)\n",
                    ratio.min(), ratio.median(), ratio.max());
    }

    Stats pure;
    for (int i = 0; i < 30; ++i) {
        const auto t0 = Clock::now();
        const auto p = Renamer::preview(items, o, [](const std::string&) { return false; });
        pure.runs.push_back(ms(Clock::now() - t0));
    }
    std::printf("the same without asking the disk:                  min %.2f  median %.2f  max %.2f ms\n",
                pure.min(), pure.median(), pure.max());
    if (rounds == 0) return 0;
    // 2. Renaming, interleaved.
    std::map<std::string, Stats> tools;
    RenameOptions trip;
    trip.regex = true;
    trip.find = "^IMG_(\\d+)$";
    trip.replace = "Trip $1";
    QStringList names;
    for (int i = 1; i <= fileCount; ++i)
        names << QString::asprintf("IMG_%05d.jpg", i);
    for (int round = 0; round < rounds; ++round) {
        makeTree(dir);
        {
            const auto t0 = Clock::now();
            const auto list = load(dir);
            const auto p = Renamer::preview(list, trip, disk);
            const auto out = Renamer::apply(p.rows, disk);
            tools["glenrow"].runs.push_back(ms(Clock::now() - t0));
            if (out.error || !renamedAll(dir)) {
                std::fprintf(stderr, "glenrow failed\n");
                return 1;
            }
        }
        makeTree(dir);
        tools["rename"].runs.push_back(runTool(QStringLiteral("/usr/bin/rename"),
                                               QStringList{QStringLiteral("s/^IMG_(\\d+)/Trip $1/")} + names,
                                               dir));
        makeTree(dir);
        tools["mmv"].runs.push_back(runTool(QStringLiteral("/usr/bin/mmv"),
                                            {QStringLiteral("IMG_*.jpg"), QStringLiteral("Trip #1.jpg")},
                                            dir));
    }
    std::printf("renaming %d files, %d rounds (ms):\n", fileCount, rounds);
    for (const auto& [name, s] : tools)
        std::printf("  %-8s min %8.1f  median %8.1f  max %8.1f\n", name.c_str(), s.min(), s.median(),
                    s.max());
    const auto& g = tools["glenrow"];
    for (const char* other : {"rename", "mmv"}) {
        const auto& s = tools[other];
        std::printf("  %s / glenrow: min %.2f  median %.2f  max %.2f\n", other, s.min() / g.min(),
                    s.median() / g.median(), s.max() / g.max());
    }
    return 0;
}
