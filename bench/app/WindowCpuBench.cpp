// CPU time of the transcript window while it shows the reply card loading (its placeholder bars
// sweeping, the typing dots and the send button's spinner), beside the same window idle and the
// loading window minimised: the program's own window as the router opens it over the application
// model, signed in at the local auth service and backend (in this process), 1320 × 720 on an X
// server. Run it through scripts/bench-window, which starts a private X server with a window
// manager, pins the program to two cores and draws with software GL.
//
//   BM_WindowIdle                  the window shown, nothing moving: the floor
//   BM_ReplyCardLoading            the same with the reply card loading
//   BM_ReplyCardLoadingMinimised   the same, minimised
//
// Each repetition measures DALORO_BENCH_SECONDS (20 s here by default) of the process's CPU time
// (getrusage: every thread, the render thread and Mesa's included) against the wall clock:
// cpu_pct is the share of one core. frames_per_s counts the frames drawn, ticks_per_s the animation
// ticks (each advances the animations once, drawn or not), cpu_ms_per_tick the CPU time per tick.
// With DALORO_BENCH_X_PID (the script sets it), x_server_pct is the X server's share of one core
// over the same time (read from /proc), the cost of putting the frames on the screen.
#include "app/AppModel.h"
#include "app/WindowRouter.h"
#include "auth/AuthEmulator.h"
#include "auth/AuthStore.h"
#include "backend/BackendEmulator.h"
#include "backend/BackendJson.h"
#include "backend/UserProfile.h"
#include "core/AppSettings.h"
#include "core/SecretStore.h"
#include "session/ComposerModel.h"
#include "support/BenchSupport.h"
#include "ui/Appearance.h"
#include "ui/UiEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

using namespace daloro;
using namespace std::chrono_literals;

namespace {

constexpr QSize kWindowSize(1320, 720);
// The backend ends a compose request after 20 s: the reply is asked for again this often, so that
// the card loads for the whole measurement (the same text again changes nothing on screen).
constexpr auto kComposeAgainEvery = 8s;

std::chrono::seconds measuredSeconds()
{
    return qEnvironmentVariableIsSet("DALORO_BENCH_SECONDS") ? bench::benchSeconds() : 20s;
}

// User and system CPU time of another process, in seconds, from /proc/<pid>/stat; 0 when unknown.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.read(4096);
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Ann signed in at the local services with her setup done, and the transcript window open.
struct World
{
    QTemporaryDir home;
    emu::AuthEmulator auth;
    emu::BackendEmulator backend;
    std::unique_ptr<QSettings> settings;
    MemorySecretStore secrets;
    std::unique_ptr<AppModel> model;
    Appearance appearance{nullptr};
    QQmlEngine engine;
    std::unique_ptr<WindowRouter> router;
    QTimer composeAgain;
    bool ready = false;

    World()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        auth.listen();
        backend.listen(0);
        auth.addUser(QStringLiteral("ann@example.com"), QStringLiteral("secret-1"));
        // Her profile is saved: no first-run sheet covers the window.
        auto account = backend.account();
        UserProfile profile;
        profile.name = QStringLiteral("Ann");
        profile.useCase = QStringLiteral("personal");
        account.profile = BackendJson::encodeKeys(profile.toJson()).toObject();
        backend.setAccount(account);
        auto file = AppSettings::openFile(AppSettings::defaultFilePath());
        if (!file.ok())
            return;
        settings = std::move(*file);

        AppServices s;
        s.settingsStore = settings.get();
        s.secrets = &secrets;
        s.clock = std::make_shared<SystemClock>();
        s.trustedCertificates = {auth.certificate()};
        model = std::make_unique<AppModel>(
            AppConfig(backend.baseUrl(), auth.baseUrl(), auth.publishableKey()), std::move(s));
        if (!bench::run(model->auth().signIn(QStringLiteral("ann@example.com"), QStringLiteral("secret-1"))))
            return;
        model->settings().setCompletedSetup(2);
        model->settings().setRecognizeVoices(false);

        prepareEngine(engine, appearance);
        router = std::make_unique<WindowRouter>(*model, engine);
        router->start();
        QQuickWindow *shown = router->transcriptWindow();
        if (!shown)
            return;
        shown->resize(kWindowSize);
        showNormal();
        ready = bench::pump([&] { return shown->isExposed() && shown->size() == kWindowSize; }, 30s);
        // Let the account load and the first frames settle before anything is measured.
        bench::idle(2s);
        const auto api = shown->rendererInterface()->graphicsApi();
        std::fprintf(stderr, "platform %s, scene graph %s (QSG_RENDER_LOOP=%s), %d × %d\n",
                     qPrintable(QGuiApplication::platformName()),
                     api == QSGRendererInterface::Software ? "software" : "hardware-accelerated API",
                     qgetenv("QSG_RENDER_LOOP").isEmpty() ? "default"
                                                          : qgetenv("QSG_RENDER_LOOP").constData(),
                     shown->width(), shown->height());

        composeAgain.setInterval(kComposeAgainEvery);
        QObject::connect(&composeAgain, &QTimer::timeout, &composeAgain, [this] { compose(); });
    }

    QQuickWindow &window() { return *router->transcriptWindow(); }

    void compose()
    {
        backend.script(QStringLiteral("/v1/compose"), emu::Behaviour::hold());
        model->composer().composeReply(
            QStringLiteral("I'll send the figures after the meeting, before Friday."));
    }

    // The card loading until stopLoading.
    bool startLoading()
    {
        const int held = backend.heldCount();
        compose();
        composeAgain.start();
        return bench::pump(
            [&] { return backend.heldCount() > held && model->composer().state().has_value(); }, 10s);
    }
    void stopLoading()
    {
        composeAgain.stop();
        model->composer().close();
        backend.releaseHeld();
    }

    bool minimise()
    {
        window().showMinimized();
        return bench::pump([&] { return !window().isExposed(); }, 10s);
    }
    bool showNormal()
    {
        window().showNormal();
        window().requestActivate();
        return bench::pump([&] { return window().isExposed(); }, 10s);
    }
};

// Made by the first benchmark that runs, let go before the application object.
std::unique_ptr<World> g_world;

World &world()
{
    if (!g_world)
        g_world = std::make_unique<World>();
    return *g_world;
}

// Measures the stretch with the window as it stands.
void measure(benchmark::State &state, QQuickWindow &window)
{
    std::atomic<int> frames = 0;
    std::atomic<int> ticks = 0;
    // The render thread (where there is one) reports frames: counted as they happen.
    const auto framed = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [&frames] { ++frames; }, Qt::DirectConnection);
    const auto ticked = QObject::connect(
        &window, &QQuickWindow::afterAnimating, &window, [&ticks] { ++ticks; }, Qt::DirectConnection);
    const qint64 xServer = qEnvironmentVariableIntValue("DALORO_BENCH_X_PID");
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(measuredSeconds());
    for (auto _ : state) {
        frames = 0;
        ticks = 0;
        const double cpuBefore = bench::processCpuSeconds();
        const double xBefore = processCpuSeconds(xServer);
        QElapsedTimer wall;
        wall.start();
        bench::idle(duration);
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        const double cpu = bench::processCpuSeconds() - cpuBefore;
        state.SetIterationTime(seconds);
        state.counters["cpu_pct"] = 100 * cpu / seconds;
        state.counters["frames_per_s"] = frames / seconds;
        state.counters["ticks_per_s"] = ticks / seconds;
        state.counters["cpu_ms_per_tick"] = ticks > 0 ? 1000 * cpu / ticks : 0;
        if (xServer > 0)
            state.counters["x_server_pct"] = 100 * (processCpuSeconds(xServer) - xBefore) / seconds;
    }
    QObject::disconnect(framed);
    QObject::disconnect(ticked);
}

void BM_WindowIdle(benchmark::State &state)
{
    World &w = world();
    if (!w.ready) {
        state.SkipWithError("the transcript window did not come up");
        return;
    }
    measure(state, w.window());
}

void BM_ReplyCardLoading(benchmark::State &state)
{
    World &w = world();
    if (!w.ready || !w.startLoading()) {
        state.SkipWithError("the reply card did not start loading");
        return;
    }
    measure(state, w.window());
    w.stopLoading();
}

void BM_ReplyCardLoadingMinimised(benchmark::State &state)
{
    World &w = world();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("minimising needs an X server (scripts/bench-window)");
        return;
    }
    if (!w.ready || !w.startLoading() || !w.minimise()) {
        state.SkipWithError("the loading window did not minimise");
        return;
    }
    bench::idle(1s);
    measure(state, w.window());
    w.showNormal();
    w.stopLoading();
}

void configure(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->Repetitions(5)
        ->UseManualTime()
        ->ComputeStatistics(
            "min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics(
            "max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); });
}

BENCHMARK(BM_WindowIdle)->Apply(configure);
BENCHMARK(BM_ReplyCardLoading)->Apply(configure);
BENCHMARK(BM_ReplyCardLoadingMinimised)->Apply(configure);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Daloro"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_world.reset();
    return 0;
}
