#include <QCoreApplication>
#include <benchmark/benchmark.h>

// Benchmarks run with an application object (some services need one) and no real home:
// nothing here may touch the user's files.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
