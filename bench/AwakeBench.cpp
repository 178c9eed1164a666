// The keep-awake check's hot paths: one decision step (change probe + decide) on a folder of
// 10,000 entries, and the running-applications snapshot. bench/awake.sh runs these next to
// `find DIR -maxdepth 1 -printf '%s %T@\n'` and `wmctrl -lp` on the same folder and display.
#include "KettlewingKit/Awake/AwakePlan.h"
#include "KettlewingKit/Awake/ChangeProbe.h"
#include "Platform/Linux/X11RunningApps.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {
// $KW_BENCH_FOLDER when set (the script hands in the folder it also times `find` on), else a
// fresh folder of 10,000 small files made once.
std::string folder()
{
    static const std::string path = [] {
        if (const char* given = std::getenv("KW_BENCH_FOLDER"))
            return std::string(given);
        std::string tmpl = (fs::temp_directory_path() / "kw-awake-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        for (int i = 0; i < 10000; ++i)
            std::ofstream(fs::path(tmpl) / ("entry-" + std::to_string(i))) << std::string(i % 97, 'x');
        return tmpl;
    }();
    return path;
}

void decisionStepOnLargeFolder(benchmark::State& state)
{
    const QString path = QString::fromStdString(folder());
    const AwakePlan plan = AwakePlan::whileChanging(path, 120);
    std::optional<QString> last;
    AwakeWorld world{1'800'000'000.0, {}, 1'800'000'000.0};
    for (auto _ : state) {
        const auto signature = ChangeProbe::signature(path);
        if (signature != last) {
            last = signature;
            world.lastChange = world.now;
        }
        benchmark::DoNotOptimize(plan.decide(world));
    }
    state.counters["entries"] = double(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()));
}
BENCHMARK(decisionStepOnLargeFolder)->Unit(benchmark::kMillisecond);

void runningAppIDs(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs DISPLAY (bench/awake.sh starts Xvfb with openbox and windows)");
        return;
    }
    X11RunningApps apps;
    for (auto _ : state)
        benchmark::DoNotOptimize(apps.runningIDs());
    state.counters["apps"] = double(apps.runningIDs().size());
}
BENCHMARK(runningAppIDs)->Unit(benchmark::kMillisecond);

void runningAppsWithNames(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs DISPLAY (bench/awake.sh starts Xvfb with openbox and windows)");
        return;
    }
    X11RunningApps apps;
    for (auto _ : state)
        benchmark::DoNotOptimize(apps.runningApps());
}
BENCHMARK(runningAppsWithNames)->Unit(benchmark::kMillisecond);
} // namespace
