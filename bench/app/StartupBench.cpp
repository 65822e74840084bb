// Cold start of the application model: everything the program builds before its first window, with
// a signed-in account restored from the keyring and an archive of 1,000 meetings, and the part of
// it spent loading that archive. Run it inside a session with a keyring (scripts/bench-startup);
// without one the session is restored from memory and the keyring's share is missing.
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
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>

#include <cstdio>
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
        std::fprintf(stderr, "session restored from %s; %d meetings of %d lines\n",
                     keyring ? "the keyring" : "memory (no keyring in this session)", kMeetings,
                     kLinesPerMeeting);
    }

    std::unique_ptr<AppModel> make()
    {
        AppServices s;
        s.settingsStore = settings.get();
        s.secrets = secrets.get();
        s.clock = std::make_shared<SystemClock>();
        s.trustedCertificates = {auth.certificate()};
        s.hotKeys = false;
        return std::make_unique<AppModel>(AppConfig(backend.baseUrl(), auth.baseUrl(), auth.publishableKey()),
                                          std::move(s));
    }
};

World &world()
{
    static World w;
    return w;
}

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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setOrganizationName(QStringLiteral("Halvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Daloro"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
