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
#include "app/AppModel.h"
#include "app/SubtitlesControl.h"
#include "auth/AuthEmulator.h"
#include "auth/AuthStore.h"
#include "backend/BackendEmulator.h"
#include "core/AppSettings.h"
#include "core/SecretStore.h"
#include "platform/SecretServiceStore.h"
#include "transcript/MeetingArchive.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>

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
        auth.listen();
        backend.listen(0);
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

World &world()
{
    static World w;
    return w;
}

double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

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
