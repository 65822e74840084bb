// The main of the benchmark programs: a Qt application object around Google Benchmark, since most
// of what they measure runs on Qt's event loop. Programs that draw windows get a QGuiApplication,
// on the offscreen platform unless QT_QPA_PLATFORM names another.
#include <QCoreApplication>
#if DALORO_BENCH_GUI
#include <QGuiApplication>
#endif

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
#if DALORO_BENCH_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
