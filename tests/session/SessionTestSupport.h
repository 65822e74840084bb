#pragma once

#include "backend/AccountTestSupport.h"
#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/Permissions.h"
#include "core/SettingsFileFormat.h"
#include "core/SoundServerStatus.h"
#include "session/SessionController.h"
#include "transcript/MeetingArchive.h"
#include "transcript/TranscriptStore.h"
#include "voice/VoiceProfileStore.h"

#include <QCoro/QCoroSignal>
#include <QSettings>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace daloro::test {

// Two engine failures: the backend's refusal for want of time, and a lost connection.
inline const SpeechEngineError kQuota(SpeechEngineError::Origin::backend,
                                      QStringLiteral("No meeting time left."),
                                      QStringLiteral("QUOTA_EXHAUSTED"));
inline const SpeechEngineError kLost(SpeechEngineError::Origin::connection,
                                     QStringLiteral("The connection was lost."));

// An engine the test drives: its start, pause, resume and stop answer as scripted, can be held open
// until released, and count their calls; live text, lines, failures and flags are sent by hand.
class FakeEngine final : public SpeechEngine
{
    Q_OBJECT
public:
    explicit FakeEngine(AudioSource source)
        : m_source(source)
    {}

    [[nodiscard]] AudioSource source() const override { return m_source; }

    QCoro::Task<Result<void, SpeechEngineError>> start(QStringList vocabulary) override
    {
        ++starts;
        this->vocabulary = vocabulary;
        auto holding = hold(holdStart);
        co_await std::move(holding);
        if (startFailure)
            co_return fail(*startFailure);
        co_return {};
    }
    QCoro::Task<void> pause() override
    {
        ++pauses;
        auto holding = hold(holdPause);
        co_await std::move(holding);
    }
    QCoro::Task<Result<void, SpeechEngineError>> resume() override
    {
        ++resumes;
        auto holding = hold(holdResume);
        co_await std::move(holding);
        if (resumeFailure)
            co_return fail(*resumeFailure);
        co_return {};
    }
    QCoro::Task<void> stop() override
    {
        ++stops;
        auto holding = hold(holdStop);
        co_await std::move(holding);
        Q_EMIT stopped();
        // A stop delivers what is left.
        for (const FinalUtterance &line : std::exchange(linesAtStop, {}))
            sendFinal(line);
        co_return;
    }

    void sendLive(const QString &text, std::optional<QString> speaker = std::nullopt)
    {
        Q_EMIT liveTextChanged(text, speaker);
    }
    void sendFinal(const FinalUtterance &utterance) { Q_EMIT lineFinished(utterance); }
    void sendError(const SpeechEngineError &error) { Q_EMIT failed(error); }
    void sendReconnecting(bool on) { Q_EMIT reconnectingChanged(on); }
    void sendSilentInput(bool on) { Q_EMIT silentInputChanged(on); }

    // Lets a held operation go on.
    void release() { Q_EMIT released(); }

    int starts = 0;
    int pauses = 0;
    int resumes = 0;
    int stops = 0;
    QStringList vocabulary;
    bool holdStart = false;
    bool holdPause = false;
    bool holdResume = false;
    bool holdStop = false;
    std::optional<SpeechEngineError> startFailure;
    std::optional<SpeechEngineError> resumeFailure;
    QList<FinalUtterance> linesAtStop;
    // Set while an operation is held.
    bool held = false;

Q_SIGNALS:
    void released();
    void stopped();

private:
    QCoro::Task<void> hold(bool on)
    {
        if (!on)
            co_return;
        held = true;
        co_await qCoro(this, &FakeEngine::released);
        held = false;
    }

    AudioSource m_source;
};

// Translates on the calling worker at once: "[es] text"; a text "fail" fails. A pack check can be
// held until released. The pack status of
// every pair is `status`; installing answers `installResult` and, on success, marks it installed.
// Making a session into the target given to holdMaking() (a pipeline that takes long to load)
// waits until that hold is lifted, or until the translator asks it to stop, and then makes none.
class FakeTranslation final : public QObject, public TranslationEngine
{
    Q_OBJECT
public:
    class Session final : public TranslationSession
    {
    public:
        // `alive`, when given, counts the sessions that exist.
        explicit Session(MeetingLanguage target, std::atomic<int> *alive = nullptr)
            : m_target(target)
            , m_alive(alive)
        {
            if (m_alive)
                ++*m_alive;
        }
        ~Session() override
        {
            if (m_alive)
                --*m_alive;
        }
        Session(const Session &) = delete;
        Session &operator=(const Session &) = delete;
        std::optional<QString> translate(const QString &text, std::stop_token) override
        {
            if (text == QLatin1String("fail"))
                return std::nullopt;
            return u'[' + toString(m_target) + QStringLiteral("] ") + text;
        }

    private:
        MeetingLanguage m_target;
        std::atomic<int> *m_alive;
    };

    QCoro::Task<TranslationPackStatus> packStatus(MeetingLanguage source, MeetingLanguage target) override
    {
        const int number = ++checks;
        // A held check waits for release() (every one) or releaseCheck() with its number.
        while (holdChecks) {
            const int released = co_await qCoro(this, &FakeTranslation::checkReleased);
            if (released == 0 || released == number)
                break;
        }
        co_return statusOf ? statusOf(source, target) : status;
    }
    QCoro::Task<Result<void, TranslationPackError>> installPack(MeetingLanguage, MeetingLanguage) override
    {
        ++installs;
        if (installResult)
            status = TranslationPackStatus::installed;
        co_return installResult;
    }
    [[nodiscard]] std::optional<QString> packageName(MeetingLanguage source,
                                                     MeetingLanguage target) const override
    {
        return QStringLiteral("pack-%1-%2").arg(toString(source), toString(target));
    }
    std::unique_ptr<TranslationSession> makeSession(MeetingLanguage, MeetingLanguage target,
                                                    std::stop_token stop) override
    {
        ++sessionsMade;
        {
            // Registered before the lock is taken: a stop already requested runs it at once.
            std::stop_callback wake(stop, [this] {
                {
                    const std::lock_guard lock(m_makeMutex);
                }
                m_makeWake.notify_all();
            });
            std::unique_lock lock(m_makeMutex);
            m_madeFor.append(target);
            if (m_holdTarget == target) {
                ++makingHeld;
                // A bound only: the tests lift the hold or stop the translator long before.
                m_makeWake.wait_for(lock, std::chrono::seconds(30),
                                    [&] { return m_holdTarget != target || stop.stop_requested(); });
                --makingHeld;
                if (stop.stop_requested()) {
                    ++makingStopped;
                    return nullptr;
                }
            }
        }
        return std::make_unique<Session>(target, &sessionsAlive);
    }

    // Lets a held making of a session go on (or holds the next one into `target`).
    void holdMaking(std::optional<MeetingLanguage> target)
    {
        {
            const std::lock_guard lock(m_makeMutex);
            m_holdTarget = target;
        }
        m_makeWake.notify_all();
    }
    // The targets sessions were asked for, in order.
    QList<MeetingLanguage> sessionsAskedFor() const
    {
        const std::lock_guard lock(m_makeMutex);
        return m_madeFor;
    }

    void release() { Q_EMIT checkReleased(0); }
    // Lets the check with this number (1 for the first) answer.
    void releaseCheck(int number) { Q_EMIT checkReleased(number); }

    TranslationPackStatus status = TranslationPackStatus::installed;
    // The status per pair, in place of `status` when set.
    std::function<TranslationPackStatus(MeetingLanguage, MeetingLanguage)> statusOf;
    Result<void, TranslationPackError> installResult;
    bool holdChecks = false;
    int checks = 0;
    int installs = 0;
    // Counted on the translator's worker.
    std::atomic<int> sessionsMade{0};
    // Sessions made and not yet destroyed; makings of a session held now; makings given up
    // because the translator asked them to stop.
    std::atomic<int> sessionsAlive{0};
    std::atomic<int> makingHeld{0};
    std::atomic<int> makingStopped{0};

Q_SIGNALS:
    void checkReleased(int number);

private:
    mutable std::mutex m_makeMutex;
    std::condition_variable m_makeWake;
    // Under m_makeMutex.
    std::optional<MeetingLanguage> m_holdTarget;
    QList<MeetingLanguage> m_madeFor;
};

// Capture permissions of a desktop that asks: the microphone's answer is `grantMicrophone`, and
// every request is counted.
class FakePermissions final : public Permissions
{
public:
    [[nodiscard]] Status microphoneStatus() const override
    {
        if (microphoneRequests == 0)
            return Status::notAsked;
        return grantMicrophone ? Status::granted : Status::denied;
    }
    QCoro::Task<bool> requestMicrophone() override
    {
        ++microphoneRequests;
        co_return grantMicrophone;
    }
    [[nodiscard]] bool systemAudioAsked() const override { return false; }
    QCoro::Task<> requestSystemAudio() override { co_return; }
    std::optional<QString> openSettings(AudioSource) override
    {
        ++settingsOpened;
        return openFailure;
    }
    [[nodiscard]] SoundServerStatus *soundServer() const override { return sound; }

    bool grantMicrophone = true;
    int microphoneRequests = 0;
    int settingsOpened = 0;
    // What opening the settings answers: none when they opened.
    std::optional<QString> openFailure;
    SoundServerStatus *sound = nullptr;
};

// A sound server whose answer the test sets.
class FakeSoundServer final : public SoundServerStatus
{
    Q_OBJECT
public:
    [[nodiscard]] std::optional<QString> problem() const override { return m_problem; }
    void setProblem(const std::optional<QString> &problem)
    {
        if (problem == m_problem)
            return;
        m_problem = problem;
        Q_EMIT problemChanged();
    }

private:
    std::optional<QString> m_problem;
};

// A controller over a signed-in account (the local auth service and backend), settings in a
// temporary file, a store, an archive in a temporary folder, a fake clock, a fake translator and
// fake engines (one per source, made on each start; the newest is in `engines`).
class SessionTest : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        settingsFile = std::make_unique<QSettings>(home.filePath(QStringLiteral("app.ini")),
                                                   daloro::SettingsFileFormat::format());
        appSettings = std::make_unique<AppSettings>(*settingsFile);
        appSettings->setSourceLanguage(MeetingLanguage::english);
        appSettings->setTargetLanguage(MeetingLanguage::spanish);
        archive = std::make_unique<MeetingArchive>(home.filePath(QStringLiteral("account")));
        archive->load();
        clock->setAutoAdvance(false);
        makeController();
    }

    void TearDown() override
    {
        controller.reset();
        // Engines the session shut down go later; let them go before the services they used.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        archive.reset();
        appSettings.reset();
        AccountTest::TearDown();
    }

    void makeController()
    {
        SessionServices services;
        services.store = &transcript;
        services.settings = appSettings.get();
        services.account = model.get();
        services.auth = store.get();
        services.archive = archive.get();
        services.clock = clock;
        services.translation = otherTranslation ? otherTranslation : translation;
        services.permissions = &permissions;
        services.playAlert = [this] { ++alerts; };
        // Set by the voice tests before the controller is made: the controller then has its voice side.
        services.embedder = embedder;
        services.voiceProfiles = voiceProfiles.get();
        // With a capture factory the session builds its real recognisers over those captures.
        services.captures = captures;
        if (!captures)
            services.engineFactory = [this](AudioSource source) {
                auto engine = std::make_unique<FakeEngine>(source);
                if (prepare)
                    prepare(*engine);
                engines[source] = engine.get();
                ++enginesMade;
                return engine;
            };
        controller = std::make_unique<SessionController>(std::move(services));
    }

    FakeEngine &engine(AudioSource source)
    {
        EXPECT_TRUE(engines.count(source) && engines.at(source))
            << "no engine for " << toString(source).toStdString();
        return *engines.at(source);
    }

    // Runs a lifecycle operation to its end.
    void run(QCoro::Task<void> task) { await(std::move(task)); }

    // Starts listening to the chosen sources and checks it got there.
    void startListening(bool meeting = true, bool mic = false)
    {
        appSettings->setCaptureMeeting(meeting);
        appSettings->setCaptureMic(mic);
        run(controller->start());
        ASSERT_EQ(controller->state(), SessionState::listening());
    }

    // Lets queued work (translations, deferred engine failures) run.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    std::unique_ptr<QSettings> settingsFile;
    std::unique_ptr<AppSettings> appSettings;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    TranscriptStore transcript{clock};
    std::unique_ptr<MeetingArchive> archive;
    std::shared_ptr<FakeTranslation> translation = std::make_shared<FakeTranslation>();
    // Set before makeController to give the session another translator than `translation`.
    std::shared_ptr<TranslationEngine> otherTranslation;
    std::shared_ptr<SpeakerEmbedding> embedder;
    std::unique_ptr<VoiceProfileStore> voiceProfiles;
    // After the services it uses.
    std::unique_ptr<SessionController> controller;
    // Engines go (later) once the session shut them down.
    std::map<AudioSource, QPointer<FakeEngine>> engines;
    std::function<void(FakeEngine &)> prepare;
    SessionServices::CaptureFactory captures;
    int enginesMade = 0;
    FakePermissions permissions;
    int alerts = 0;
};

} // namespace daloro::test
