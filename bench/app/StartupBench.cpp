// Cold start of the application model: everything the program builds before its first window, with
// a signed-in account restored from the keyring and an archive of 1,000 meetings, and the part of
// it spent loading that archive. Run it inside a session with a keyring (scripts/bench-startup);
// without one the session is restored from memory and the keyring's share is missing.
//
//   BM_ProgramStartToAppModel     a new process of this program, from its start to a constructed
//                                 model (loading, Qt's start, the keyring, the archive): the wait of
//                                 a user who starts the program
//   BM_ColdStartToAppModel        the model's construction alone, in this process
//   BM_LoadArchiveOf1000Meetings  the archive's part of it
//
// and the program itself to its first frame on an X server, beside a floor (below). The in-process
// emulators listen on the fixed ports the build's service addresses name, for the program's sake:
// a program started from scripts/run at the same time makes this fail.
#include "app/AppModel.h"
#include "app/SubtitlesControl.h"
#include "auth/AuthEmulator.h"
#include "auth/AuthStore.h"
#include "backend/BackendEmulator.h"
#include "backend/BackendJson.h"
#include "backend/UserProfile.h"
#include "common/LocalPorts.h"
#include "core/AppSettings.h"
#include "core/SafeFile.h"
#include "core/SecretStore.h"
#include "platform/SecretServiceStore.h"
#include "support/BenchSupport.h"
#include "transcript/MeetingArchive.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

using namespace daloro;

namespace {

constexpr int kMeetings = 1000;
constexpr int kLinesPerMeeting = 60;

SavedMeeting meeting(int index)
{
    SavedMeeting m;
    m.id = QUuid::createUuid();
    m.title = QStringLiteral("Weekly sync %1").arg(index);
    m.start = QDateTime::currentDateTimeUtc().addSecs(-qint64(index) * 3600);
    m.end = m.start.addSecs(kLinesPerMeeting * 4);
    for (int i = 0; i < kLinesPerMeeting; ++i) {
        SavedMeeting::Line line;
        line.timestamp = m.start.addSecs(i * 4);
        line.speaker = QString::number(i % 4 + 1);
        line.original = QStringLiteral("この件は来週の会議でもう一度確認しましょう、%1番").arg(i);
        line.translation = QStringLiteral("Let's check this again at next week's meeting, number %1").arg(i);
        m.lines.append(line);
    }
    return m;
}

// Set once the world below has signed in: the keyring holds a session from then on.
bool g_signedInWorldMade = false;

// The signed-in user, the saved session in the keyring, the archive on disk; made once.
struct World
{
    QTemporaryDir home;
    emu::AuthEmulator auth;
    emu::BackendEmulator backend;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<SecretStore> secrets;
    bool keyring = false;
    QString userId;
    QString meetingsFolder;

    World()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        if (!auth.listen(emu::kAuthPort) || !backend.listen(emu::kBackendPort))
            qFatal("the emulators' fixed ports %d and %d are taken: stop the program that holds them",
                   int(emu::kAuthPort), int(emu::kBackendPort));
        // The program trusts the sign-in emulator's certificate through the file this names, which
        // holds that certificate alone. A user's start names no such file (Qt looks the system's
        // authorities up on demand, for the server it meets), and the program meets no other
        // server here: the system's whole bundle in it (as scripts/emulators gives it, for the
        // other programs of a developer's session) would have every start decode some 140
        // authorities that no user's start decodes.
        const QString pem = home.filePath(QStringLiteral("authorities.pem"));
        if (SafeFile::write(pem, auth.certificate().toPem()).ok())
            qputenv("SSL_CERT_FILE", QFile::encodeName(pem));
        g_signedInWorldMade = true;
        userId = auth.addUser(QStringLiteral("ann@example.com"), QStringLiteral("secret-1"));
        auto file = AppSettings::openFile(AppSettings::defaultFilePath());
        settings = std::move(*file);
        auto keyringStore = std::make_unique<SecretServiceStore>();
        keyring = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
                  keyringStore->set(QStringLiteral("probe"), QStringLiteral("daloro-bench-probe")) &&
                  keyringStore->set(QString(), QStringLiteral("daloro-bench-probe"));
        if (keyring)
            secrets = std::move(keyringStore);
        else
            secrets = std::make_unique<MemorySecretStore>();

        // Sign in once through a model: the session goes into the keyring.
        {
            auto model = make();
            bool done = false;
            auto signingIn =
                model->auth().signIn(QStringLiteral("ann@example.com"), QStringLiteral("secret-1"));
            auto finished = signingIn.then([&] { done = true; });
            while (!done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            for (int i = 0; i < kMeetings; ++i)
                model->archive().save(meeting(i));
            meetingsFolder = *model->archive().directory();
        }
        // A new process reads the settings from the file.
        settings->sync();
        std::fprintf(stderr, "session restored from %s; %d meetings of %d lines\n",
                     keyring ? "the keyring" : "memory (no keyring in this session)", kMeetings,
                     kLinesPerMeeting);
    }

    // Whether the signed-in user has finished the first-run setup, as a returning user has (a
    // profile with the backend, the setup's questions answered), or is at their first run, where
    // the transcript window opens under the setup sheet. Takes effect at the next start.
    void setReturning(bool returning)
    {
        auto account = backend.account();
        account.profile.reset();
        if (returning) {
            UserProfile profile;
            profile.name = QStringLiteral("Ann");
            profile.useCase = QStringLiteral("personal");
            account.profile = BackendJson::encodeKeys(profile.toJson()).toObject();
        }
        backend.setAccount(account);
        const QString consent =
            QStringLiteral("%1.%2").arg(QLatin1String(AppSettings::kRecognizeVoicesBase), userId);
        settings->setValue(QStringLiteral("completedSetup"), returning ? 2 : 0);
        if (returning)
            settings->setValue(consent, false);
        else
            settings->remove(consent);
        settings->sync();
    }

    std::unique_ptr<AppModel> make()
    {
        return makeModel(*settings, *secrets,
                         AppConfig(backend.baseUrl(), auth.baseUrl(), auth.publishableKey()),
                         {auth.certificate()});
    }

    static std::unique_ptr<AppModel> makeModel(QSettings &settings, SecretStore &secrets, AppConfig config,
                                               QList<QSslCertificate> trusted)
    {
        AppServices s;
        s.settingsStore = &settings;
        s.secrets = &secrets;
        s.clock = std::make_shared<SystemClock>();
        s.trustedCertificates = std::move(trusted);
        return std::make_unique<AppModel>(std::move(config), std::move(s));
    }
};

// A child of this program (see startupChild): its arguments after the flag are the backend's and
// the auth service's addresses and the publishable key.
constexpr char kChildFlag[] = "--daloro-startup-child";

double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

World &world()
{
    static World w;
    return w;
}

// --- The first frame under X, beside the floor ------------------------------------------------
//
//   BM_FirstFrame/<signed_in>/<renderer>   exec of the program to its first frame drawn on the X
//                                          server DALORO_BENCH_DISPLAY (scripts/bench-startup starts
//                                          Xvfb with a window manager), paired with the floor program
//                                          (a Qt Quick window of the same size and nothing else)
//                                          started just before or after it: the iteration's time is
//                                          the program's, `ratio` is program / floor of the pair.
//                                          signed_in 0: nobody signed in, the sign-in window; 1: the
//                                          account restored with 1,000 meetings, the transcript
//                                          window. renderer 0: Qt Quick's software renderer; 1:
//                                          OpenGL (Mesa's llvmpipe under Xvfb). `map_to_frame_ms`:
//                                          the program's window from its map (its show, just before
//                                          it asks the X server to map it) to that frame, the time
//                                          it stands on screen undrawn.
//   BM_IdleMemorySignedIn/<returning>      the resident memory of the program signed in and of the
//                                          floor, both on the software renderer, once each has stood
//                                          idle for 5 s after its first frame; `over_floor_mib` is the
//                                          program's own share, `helper_rss_mib` that of its helper
//                                          process (the colour scheme's reader), apart. returning 1:
//                                          a user who has finished the first-run setup, the
//                                          transcript window alone; 0: the first run, under the
//                                          setup sheet
//
// Both programs stamp their first frame themselves (app/FirstFrameReport.h): CLOCK_MONOTONIC when
// Qt Quick swapped the frame (software: flushed it to the X server), read against the same clock
// taken just before the process is started. The X server's own drawing of that frame is not
// counted, for either.

struct Launched
{
    double ms = 0;
    // From the window's map to its first frame: while the window is on screen undrawn (the program's
    // only; the floor says no map).
    double mapToFrameMs = 0;
    QByteArray shown; // "<width>x<height> <title>"
    double rssMiB = 0;
    // The program's child processes (its colour-scheme helper) together.
    double childrenRssMiB = 0;
};

enum class Renderer { software, opengl };

QProcessEnvironment childEnvironment(Renderer renderer, const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DALORO_BENCH_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DALORO_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    env.remove(QStringLiteral("QSG_RHI_BACKEND"));
    if (renderer == Renderer::software)
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    else
        env.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    return env;
}

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.read(64 * 1024).split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// The resident memory of the process's children, together.
double childrenResidentMiB(qint64 pid)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    double total = 0;
    for (const QByteArray &child : children.read(64 * 1024).simplified().split(' '))
        if (!child.isEmpty())
            total += residentMiB(child.toLongLong());
    return total;
}

// Each start's number in this run, naming the files below.
int g_starts = 0;

// Where a start's profile of `kind` goes: <folder>/<program>-<start>.<kind>.
QString profileFile(const QString &folder, const QString &program, const char *kind)
{
    return QStringLiteral("%1/%2-%3.%4")
        .arg(folder, QFileInfo(program).fileName())
        .arg(g_starts)
        .arg(QLatin1String(kind));
}

// With DALORO_BENCH_SMAPS set to a folder, the memory map of each start that stood idle
// (/proc/<pid>/smaps, at the moment its resident memory was read) is copied there as
// <program>-<n>.smaps, to see which mappings the resident memory is made of.
void keepMemoryMap(qint64 pid, const QString &program)
{
    const QString folder = qEnvironmentVariable("DALORO_BENCH_SMAPS");
    if (folder.isEmpty())
        return;
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    const QString to = profileFile(folder, program, "smaps");
    if (!SafeFile::write(to, smaps.read(64 * 1024 * 1024)).ok())
        std::fprintf(stderr, "could not write %s\n", qPrintable(to));
}

// Starts `program`, waits (running this event loop, which the in-process emulators answer from)
// for its first-frame line, optionally lets it stand `idle` and reads its memory, then ends it
// and waits until it has gone, so that the next start finds no running instance.
//
// With DALORO_BENCH_HEAPTRACK set to a folder, each start runs under heaptrack's allocation tracker
// and writes its raw trace there (<program>-<n>.raw, for heaptrack_interpret): a start that stands
// idle is then killed, not asked to quit, so that what the trace holds at its end is what the
// program held while idle, before its quit path freed anything.
std::optional<Launched> launch(const QString &program, const QStringList &arguments, QProcessEnvironment env,
                               std::chrono::milliseconds idle = {})
{
    ++g_starts;
    const QString traces = qEnvironmentVariable("DALORO_BENCH_HEAPTRACK");
    if (!traces.isEmpty()) {
        env.insert(QStringLiteral("LD_PRELOAD"),
                   QStringLiteral("/usr/lib/heaptrack/libheaptrack_preload.so"));
        env.insert(QStringLiteral("DUMP_HEAPTRACK_OUTPUT"), profileFile(traces, program, "raw"));
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.setStandardErrorFile(QProcess::nullDevice());
    QByteArray out;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, &child,
                     [&] { out += child.readAllStandardOutput(); });
    const qint64 started = monotonicNs();
    child.start(program, arguments);
    const auto line = [&] {
        return out.indexOf("first-frame ") >= 0 && out.indexOf('\n', out.indexOf("first-frame ")) >= 0;
    };
    bench::pump([&] { return line() || child.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
    std::optional<Launched> result;
    if (line()) {
        const qsizetype at = out.indexOf("first-frame ");
        const QList<QByteArray> fields = out.mid(at, out.indexOf('\n', at) - at).split(' ');
        Launched l;
        l.ms = double(fields.value(1).toLongLong() - started) / 1e6;
        l.shown = fields.mid(2).join(' ');
        // The program says when its window was mapped just before its first frame.
        if (const qsizetype mapped = out.lastIndexOf("mapped ", at); mapped >= 0)
            l.mapToFrameMs =
                double(fields.value(1).toLongLong() - out.mid(mapped + 7, at - mapped - 8).toLongLong()) /
                1e6;
        if (idle.count() > 0) {
            bench::idle(idle);
            l.rssMiB = residentMiB(child.processId());
            l.childrenRssMiB = childrenResidentMiB(child.processId());
            keepMemoryMap(child.processId(), program);
        }
        result = l;
    }
    if (!traces.isEmpty() && idle.count() > 0)
        child.kill();
    else
        child.terminate();
    if (!bench::pump([&] { return child.state() == QProcess::NotRunning; }, std::chrono::seconds(20)))
        child.kill();
    child.waitForFinished(5000);
    return result;
}

// Where the signed-out starts keep their (empty) settings; made before anybody signs in.
struct SignedOutHome
{
    QTemporaryDir home;
};

// The program's and the floor's start in one case, paired; the floor's window is as large as the
// program's first window, read from an unmeasured first start of each (which also warms the caches).
struct Pair
{
    QString home;
    Renderer renderer;
    QByteArray floorSize[2];

    bool warm(benchmark::State &state)
    {
        const auto program = launch(QStringLiteral(DALORO_PROGRAM), {}, childEnvironment(renderer, home));
        if (!program) {
            state.SkipWithError("the program drew no frame: is DALORO_BENCH_DISPLAY an X server?");
            return false;
        }
        const QList<QByteArray> size = program->shown.split(' ').value(0).split('x');
        floorSize[0] = size.value(0);
        floorSize[1] = size.value(1);
        state.SetLabel(program->shown.mid(program->shown.indexOf(' ') + 1).toStdString());
        return launch(QStringLiteral(DALORO_FLOOR_PROGRAM), floorArguments(),
                      childEnvironment(renderer, home))
            .has_value();
    }

    [[nodiscard]] QStringList floorArguments() const
    {
        return {QString::fromLatin1(floorSize[0]), QString::fromLatin1(floorSize[1])};
    }
};

void runPairs(benchmark::State &state, const QString &home, const QByteArray &expectedTitle)
{
    if (qEnvironmentVariableIsEmpty("DALORO_BENCH_DISPLAY")) {
        state.SkipWithError("needs an X server: run it through scripts/bench-startup");
        return;
    }
    const auto renderer = state.range(1) == 0 ? Renderer::software : Renderer::opengl;
    Pair pair{home, renderer, {}};
    if (!pair.warm(state))
        return;
    static int turn = 0;
    for (auto _ : state) {
        const QProcessEnvironment env = childEnvironment(renderer, home);
        // The order alternates, so that a drift of the machine's load weighs on both alike.
        std::optional<Launched> program;
        std::optional<Launched> floor;
        if (++turn % 2 == 0) {
            floor = launch(QStringLiteral(DALORO_FLOOR_PROGRAM), pair.floorArguments(), env);
            program = launch(QStringLiteral(DALORO_PROGRAM), {}, env);
        } else {
            program = launch(QStringLiteral(DALORO_PROGRAM), {}, env);
            floor = launch(QStringLiteral(DALORO_FLOOR_PROGRAM), pair.floorArguments(), env);
        }
        if (!program || !floor || !program->shown.endsWith(expectedTitle)) {
            state.SkipWithError("a start drew no frame, or the program showed another window");
            return;
        }
        state.SetIterationTime(program->ms / 1000);
        state.counters["floor_ms"] = floor->ms;
        state.counters["ratio"] = program->ms / floor->ms;
        state.counters["map_to_frame_ms"] = program->mapToFrameMs;
    }
}

double minimum(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

double maximum(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

SignedOutHome &signedOutHome()
{
    static SignedOutHome h;
    return h;
}

void BM_FirstFrame(benchmark::State &state)
{
    if (state.range(0) == 0) {
        // The keyring holds no session until the signed-in world is made: these run first.
        if (g_signedInWorldMade) {
            state.SkipWithError("the keyring already holds a session: run the signed-out cases first");
            return;
        }
        runPairs(state, signedOutHome().home.path(), "Sign In");
    } else {
        world().setReturning(false);
        runPairs(state, world().home.path(), "Tovi?");
    }
}
BENCHMARK(BM_FirstFrame)
    ->ArgNames({"signed_in", "renderer"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(bench::repetitions(15))
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum)
    ->UseManualTime();

// Resident memory once idle: the program and the floor, each left standing after its first frame.
void BM_IdleMemorySignedIn(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DALORO_BENCH_DISPLAY")) {
        state.SkipWithError("needs an X server: run it through scripts/bench-startup");
        return;
    }
    world().setReturning(state.range(0) == 1);
    const QString home = world().home.path();
    Pair pair{home, Renderer::software, {}};
    if (!pair.warm(state))
        return;
    constexpr auto kSettle = std::chrono::seconds(5);
    for (auto _ : state) {
        const QProcessEnvironment env = childEnvironment(Renderer::software, home);
        const auto program = launch(QStringLiteral(DALORO_PROGRAM), {}, env, kSettle);
        const auto floor = launch(QStringLiteral(DALORO_FLOOR_PROGRAM), pair.floorArguments(), env, kSettle);
        if (!program || !floor || program->rssMiB == 0 || floor->rssMiB == 0) {
            state.SkipWithError("a start drew no frame or its memory could not be read");
            return;
        }
        state.counters["rss_mib"] = program->rssMiB;
        state.counters["floor_rss_mib"] = floor->rssMiB;
        state.counters["over_floor_mib"] = program->rssMiB - floor->rssMiB;
        state.counters["helper_rss_mib"] = program->childrenRssMiB;
    }
}
BENCHMARK(BM_IdleMemorySignedIn)
    ->ArgName("returning")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(bench::repetitions(5))
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum)
    ->UseRealTime();

// A new process to a constructed model with the account restored: the child says "ready" with the
// account's id once its model is built; its teardown is not counted.
void BM_ProgramStartToAppModel(benchmark::State &state)
{
    World &w = world();
    if (!w.keyring) {
        state.SkipWithError("needs a keyring: run it through scripts/bench-startup");
        return;
    }
    for (auto _ : state) {
        QProcess child;
        child.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kChildFlag), w.backend.baseUrl().toString(),
                     w.auth.baseUrl().toString(), w.auth.publishableKey()});
        QByteArray out;
        while (!out.contains('\n') && child.waitForReadyRead(30000))
            out += child.readAllStandardOutput();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        const double cpuBefore = childrenCpuSeconds();
        child.waitForFinished(30000);
        // The child's CPU time counts once it has been waited for: its whole life, teardown included.
        state.counters["child_cpu_ms"] = (childrenCpuSeconds() - cpuBefore) * 1000;
        if (out.trimmed() != "ready " + w.userId.toUtf8())
            state.SkipWithError("the child did not restore the account");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProgramStartToAppModel)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->UseManualTime();

// Model construction to a shown account; the model's teardown is not counted.
void BM_ColdStartToAppModel(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state) {
        auto model = w.make();
        if (!model->accountId())
            state.SkipWithError("the session was not restored");
        benchmark::DoNotOptimize(model.get());
        state.PauseTiming();
        model.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ColdStartToAppModel)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->UseRealTime();

// The archive's part of it: the same 1,000 meetings loaded into a new archive.
void BM_LoadArchiveOf1000Meetings(benchmark::State &state)
{
    World &w = world();
    const QString accountFolder = QFileInfo(w.meetingsFolder).path();
    for (auto _ : state) {
        // Pointed at the folder, the archive loads it.
        MeetingArchive archive(accountFolder);
        if (archive.meetings().size() != kMeetings)
            state.SkipWithError("the archive did not load every meeting");
    }
}
BENCHMARK(BM_LoadArchiveOf1000Meetings)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->UseRealTime();

// The child of BM_ProgramStartToAppModel: the program's start as far as the model, in the settings
// and keyring its parent set up (it inherits their environment), with the account restored.
int startupChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5)
        return 2;
    auto settings = AppSettings::openFile(AppSettings::defaultFilePath());
    if (!settings)
        return 1;
    SecretServiceStore keyring;
    const auto model =
        World::makeModel(**settings, keyring, AppConfig(QUrl(args[2]), QUrl(args[3]), args[4]), {});
    std::printf("ready %s\n", qPrintable(model->accountIdText()));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setOrganizationName(QStringLiteral("Halvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Daloro"));
    if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0)
        return startupChild(argc, argv);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
