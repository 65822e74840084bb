// The live session's figures.
//
// BM_FinalTokenToLine: the moment the speech service's final tokens leave the (in-process) speech
// emulator to the moment the line is in the TranscriptStore with its instant translation, through
// the real recogniser and the session's line road; p50 and p99. Two cases:
//  - Immediate: the instant translator answers at once, so the figures hold no translator time:
//    200 lines, audio fed five times faster than real time.
//  - Apertium: the real English → Spanish pipeline, over the first 20 lines of a session, audio
//    fed in real time with a line every three seconds of it (a spoken sentence); first_ms is line
//    1, and translator_p99_ms the pipeline's own p99 for the same sentences, measured after the
//    session in a warm pipeline of its own: the goal is p99 under 50 ms plus that.
//
// BM_ListeningTwoSources: CPU time and resident memory of this process while a session listens to
// the meeting audio and the microphone for DALORO_BENCH_SECONDS (60 by default), beside its memory
// signed in before listening started (`listening_adds_MiB`: what listening costs), with the auth,
// backend and speech emulators running as their own programs. Under scripts/bench-sound the
// captures are the real ones on a private sound server (a tone plays into the default output, a
// tone source is the microphone); without a sound server, two threads of this program hand the
// session 40 ms of device-format audio every 40 ms instead, as the captures would.

#include "auth/AuthEmulator.h"
#include "auth/AuthStore.h"
#include "auth/SupabaseAuth.h"
#include "backend/AccountModel.h"
#include "backend/BackendEmulator.h"
#include "core/AppConfig.h"
#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/SecretStore.h"
#include "core/SettingsFileFormat.h"
#include "platform/ApertiumEngine.h"
#include "platform/DesktopSessionAudio.h"
#include "platform/OwnPlaybackClients.h"
#include "session/BannerContent.h"
#include "session/SessionController.h"
#include "speech/SpeechEmulator.h"
#include "support/BenchSupport.h"
#include "support/EmulatorProgram.h"
#include "support/MeetingSentences.h"
#include "transcript/TranscriptStore.h"

#include <QProcess>
#include <QSettings>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace daloro {
namespace {

const QString kEmail = QStringLiteral("bench@example.test");
const QString kPassword = QStringLiteral("bench-password");

using bench::bootNs;
using bench::idle;
using bench::pump;
using bench::run;

// Translates at once on the translator's worker: "[es] text".
class ImmediateTranslation final : public TranslationEngine
{
public:
    QCoro::Task<TranslationPackStatus> packStatus(MeetingLanguage, MeetingLanguage) override
    {
        co_return TranslationPackStatus::installed;
    }
    QCoro::Task<Result<void, TranslationPackError>> installPack(MeetingLanguage, MeetingLanguage) override
    {
        co_return {};
    }
    std::unique_ptr<TranslationSession> makeSession(MeetingLanguage, MeetingLanguage,
                                                    std::stop_token) override
    {
        class Session final : public TranslationSession
        {
        public:
            std::optional<QString> translate(const QString &text, std::stop_token) override
            {
                return QStringLiteral("[es] ") + text;
            }
        };
        return std::make_unique<Session>();
    }
};

// A capture whose buffers the benchmark hands over, from any one thread at a time.
class FeedCapture final : public AudioCapture
{
public:
    QCoro::Task<Result<void, AudioCaptureError>> start(BufferHandler handler) override
    {
        std::lock_guard lock(m_lock);
        m_handler = std::move(handler);
        co_return {};
    }
    void stop() override
    {
        std::lock_guard lock(m_lock);
        m_handler = nullptr;
    }
    void feed(const AudioFormat &format, const void *samples, qint64 frames)
    {
        std::lock_guard lock(m_lock);
        if (!m_handler)
            return;
        const void *const planes[1] = {samples};
        m_handler(AudioBufferView{format, frames, std::span<const void *const>(planes)});
    }

private:
    std::mutex m_lock;
    BufferHandler m_handler;
};

// Everything a session controller is made over, signed in against the given auth service and
// backend.
struct Session
{
    Session(const AppConfig &config, const QList<QSslCertificate> &trusted,
            std::shared_ptr<TranslationEngine> engine = std::make_shared<ImmediateTranslation>())
        : settings(dir.filePath(QStringLiteral("settings.ini")), daloro::SettingsFileFormat::format())
        , auth(config, clock)
        , appSettings(settings)
        , translation(std::move(engine))
    {
        auth.addTrustedCertificates(trusted);
        store = std::make_unique<AuthStore>(auth, secrets, settings, false);
        account =
            std::make_unique<AccountModel>(*store, AccountModel::defaultClient(config, *store, settings),
                                           [](const QUrl &) { return false; });
        appSettings.setSourceLanguage(MeetingLanguage::english);
        appSettings.setTargetLanguage(MeetingLanguage::spanish);
    }

    bool signIn()
    {
        (void)run(store->signIn(kEmail, kPassword));
        return store->state().isSignedIn();
    }

    std::unique_ptr<SessionController> controller(SessionServices::CaptureFactory captures)
    {
        SessionServices services;
        services.store = &transcript;
        services.settings = &appSettings;
        services.account = account.get();
        services.auth = store.get();
        services.clock = clock;
        services.translation = translation;
        services.captures = std::move(captures);
        return std::make_unique<SessionController>(std::move(services));
    }

    std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    QTemporaryDir dir;
    QSettings settings;
    MemorySecretStore secrets;
    SupabaseAuth auth;
    AppSettings appSettings;
    std::unique_ptr<AuthStore> store;
    std::unique_ptr<AccountModel> account;
    TranscriptStore transcript{clock};
    std::shared_ptr<TranslationEngine> translation;
};

// ---- final token to line ------------------------------------------------------------------------

struct LinePace
{
    int lines;
    // 100 ms frames of audio per line, and the time between two frames fed.
    int framesPerLine;
    std::chrono::milliseconds frameEvery;
};

// The latency of each line by its number (from 1), across the iterations.
std::vector<std::vector<double>>
finalTokenToLine(benchmark::State &state, const std::function<std::shared_ptr<TranslationEngine>()> &engine,
                 LinePace pace)
{
    const int kLines = pace.lines;
    const int kFramesPerLine = pace.framesPerLine;
    const QStringList &sentences = bench::meetingSentences();
    std::vector<std::vector<double>> latenciesMs(size_t(kLines) + 1);
    for (auto _ : state) {
        emu::AuthEmulator authService;
        emu::BackendEmulator backend;
        emu::SpeechEmulator speech;
        if (!authService.listen() || !backend.listen(0) || !speech.listen()) {
            state.SkipWithError("an emulator could not listen");
            return {};
        }
        authService.addUser(kEmail, kPassword);
        backend.setWebSocketUrl(speech.url());
        // Line n's final tokens go out right after audio frame n * kFramesPerLine is recorded.
        speech.setAcknowledgeEvery(0);
        QList<emu::SpeechEmulator::Step> steps;
        for (int n = 1; n <= kLines; ++n) {
            const qint64 endMs = qint64(n) * kFramesPerLine * 100;
            emu::SpeechEmulator::Step step;
            step.trigger = emu::SpeechEmulator::Trigger::afterFrames;
            step.frames = n * kFramesPerLine;
            step.message = emu::SpeechEmulator::tokens(
                {emu::SpeechEmulator::token(sentences.at((n - 1) % sentences.size()), true, endMs - 400,
                                            endMs),
                 emu::SpeechEmulator::token(QStringLiteral("<end>"), true)});
            steps.append(step);
        }
        speech.script(0, steps);

        Session session(AppConfig(backend.baseUrl(), authService.baseUrl(), authService.publishableKey()),
                        {authService.certificate()}, engine());
        if (!session.signIn()) {
            state.SkipWithError("sign-in failed");
            return {};
        }
        session.appSettings.setCaptureMeeting(true);
        session.appSettings.setCaptureMic(false);
        // Only the instant translation is timed; the backend's enhanced one is not asked for.
        session.appSettings.setOnDeviceOnly(true);
        FeedCapture *capture = nullptr;
        auto controller = session.controller([&capture](AudioSource) {
            auto made = std::make_unique<FeedCapture>();
            capture = made.get();
            return made;
        });
        (void)run(controller->start());
        if (controller->state() != SessionState::listening() || capture == nullptr) {
            state.SkipWithError("the session did not start listening");
            return {};
        }

        // The moment each line appeared with its translation, by its number.
        std::vector<qint64> landed(kLines + 1, 0);
        int found = 0;
        QObject::connect(&session.transcript, &TranscriptStore::segmentsChanged, &session.transcript, [&] {
            const auto &lines = session.transcript.segments();
            for (qsizetype i = found; i < lines.size(); ++i) {
                if (!lines[i].draftTranslation)
                    break;
                const int n = int(sentences.indexOf(lines[i].original.trimmed())) + 1;
                if (n > 0 && n <= kLines && landed[size_t(n)] == 0)
                    landed[size_t(n)] = bootNs();
                found = int(i) + 1;
            }
        });

        // 100 ms frames of a quiet tone, one every 20 ms, from the main thread's timer.
        std::vector<qint16> frame(1600);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = qint16(3000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
        int fed = 0;
        QTimer feeder;
        QObject::connect(&feeder, &QTimer::timeout, &feeder, [&] {
            if (fed < kLines * kFramesPerLine) {
                capture->feed(AudioFormat::speech(), frame.data(), qint64(frame.size()));
                ++fed;
            }
        });
        feeder.start(pace.frameEvery);
        pump([&] { return found >= kLines; }, pace.frameEvery * kLines * kFramesPerLine + 60s);
        feeder.stop();

        // Frame n * kFramesPerLine was recorded just before line n's tokens were sent.
        const auto audio = speech.frames(0, emu::SpeechEmulator::FrameKind::audio);
        for (int n = 1; n <= kLines; ++n) {
            const size_t frameIndex = size_t(n * kFramesPerLine - 1);
            if (landed[size_t(n)] != 0 && frameIndex < audio.size())
                latenciesMs[size_t(n)].push_back(double(landed[size_t(n)] - audio[frameIndex].receivedNs) /
                                                 1e6);
        }
        (void)run(controller->stop());
        controller.reset();
    }
    return latenciesMs;
}

// Every latency of lines `from` to `to` (from 1).
std::vector<double> linesFromTo(const std::vector<std::vector<double>> &byLine, size_t from, size_t to)
{
    std::vector<double> all;
    for (size_t n = from; n <= to && n < byLine.size(); ++n)
        all.insert(all.end(), byLine[n].begin(), byLine[n].end());
    return all;
}

void reportLines(benchmark::State &state, const std::vector<double> &latenciesMs)
{
    if (latenciesMs.empty()) {
        state.SkipWithError("no line arrived");
        return;
    }
    state.counters["lines"] = double(latenciesMs.size());
    state.counters["p50_ms"] = bench::percentile(latenciesMs, 0.50);
    state.counters["p99_ms"] = bench::percentile(latenciesMs, 0.99);
    state.counters["max_ms"] = bench::percentile(latenciesMs, 1.0);
}

void BM_FinalTokenToLine_Immediate(benchmark::State &state)
{
    const auto byLine =
        finalTokenToLine(state, [] { return std::make_shared<ImmediateTranslation>(); }, {200, 5, 20ms});
    reportLines(state, linesFromTo(byLine, 1, 200));
}

void BM_FinalTokenToLine_Apertium(benchmark::State &state)
{
    constexpr int kLines = 20;
    const auto clock = std::make_shared<SystemClock>();
    const auto byLine = finalTokenToLine(
        state, [clock] { return std::make_shared<ApertiumEngine>(clock, nullptr); }, {kLines, 30, 100ms});
    reportLines(state, linesFromTo(byLine, 1, kLines));
    state.counters["first_ms"] = byLine.size() > 1 ? bench::percentile(byLine[1], 1.0) : 0;

    // The pipeline's own time for the same sentences, warm.
    ApertiumEngine engine(clock, nullptr);
    auto pipeline = engine.makeSession(MeetingLanguage::english, MeetingLanguage::spanish, {});
    if (!pipeline) {
        state.SkipWithError("apertium-eng-spa is not installed");
        return;
    }
    std::vector<double> own;
    for (int n = 0; n < kLines; ++n) {
        const qint64 start = bootNs();
        if (!pipeline->translate(bench::meetingSentences().at(n), {}))
            state.SkipWithError("a sentence was not translated");
        own.push_back(double(bootNs() - start) / 1e6);
    }
    state.counters["translator_p99_ms"] = bench::percentile(own, 0.99);
}
BENCHMARK(BM_FinalTokenToLine_Immediate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FinalTokenToLine_Apertium)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- listening to two sources -------------------------------------------------------------------

// A device thread: 40 ms of 48 kHz float audio every 40 ms (a 1 kHz tone, voiced then quiet
// by turns of two seconds, so that the speech service answers with lines).
class DeviceThread
{
public:
    DeviceThread(FeedCapture &capture, int channels)
        : m_thread([this, &capture, channels] { run(capture, channels); })
    {}
    ~DeviceThread()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void run(FeedCapture &capture, int channels)
    {
        constexpr int kFrames = 48000 * 40 / 1000;
        const AudioFormat format{48000.0, channels, SampleType::float32, true};
        std::vector<float> samples(size_t(kFrames * channels));
        auto next = std::chrono::steady_clock::now();
        for (qint64 block = 0; !m_stop; ++block) {
            const bool voiced = (block / 50) % 2 == 0;
            for (int i = 0; i < kFrames; ++i) {
                const double t = double(block * kFrames + i) / 48000.0;
                const auto value = float(voiced ? 0.2 * std::sin(2 * M_PI * 1000 * t) : 0.0);
                for (int c = 0; c < channels; ++c)
                    samples[size_t(i * channels + c)] = value;
            }
            capture.feed(format, samples.data(), kFrames);
            next += 40ms;
            std::this_thread::sleep_until(next);
        }
    }

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void BM_ListeningTwoSources(benchmark::State &state)
{
    const auto seconds = int(bench::benchSeconds().count());
    const bool soundServer = !qEnvironmentVariableIsEmpty("PULSE_SERVER");
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString certificate = dir.filePath(QStringLiteral("auth.pem"));
        // Each announces its address once it listens (the auth service after writing its
        // certificate).
        const bench::EmulatorProgram speech(QStringLiteral("speech"), {});
        const bench::EmulatorProgram backend(QStringLiteral("backend"),
                                             {QStringLiteral("--websocket-url"), speech.url().toString()});
        const bench::EmulatorProgram authService(
            QStringLiteral("auth"),
            {QStringLiteral("--cert-out"), certificate, QStringLiteral("--user"), kEmail + u':' + kPassword});
        if (speech.url().isEmpty() || backend.url().isEmpty() || authService.url().isEmpty()) {
            state.SkipWithError("the emulator programs did not start");
            return;
        }

        Session session(
            AppConfig(backend.url(), authService.url(), QString::fromLatin1(emu::kDefaultPublishableKey)),
            QSslCertificate::fromPath(certificate));
        if (!session.signIn()) {
            state.SkipWithError("sign-in failed");
            return;
        }
        session.appSettings.setCaptureMeeting(true);
        session.appSettings.setCaptureMic(true);

        std::map<AudioSource, FeedCapture *> feeds;
        SessionServices::CaptureFactory captures;
        if (soundServer) {
            // The benchmark's program plays nothing of its own.
            captures = [clock = session.clock,
                        own = std::make_shared<OwnPlaybackClients>()](AudioSource source) {
                return DesktopSessionAudio::makeCapture(source, clock, own);
            };
        } else {
            captures = [&feeds](AudioSource source) {
                auto made = std::make_unique<FeedCapture>();
                feeds[source] = made.get();
                return made;
            };
        }
        auto controller = session.controller(captures);
        // Signed in, not yet listening: what listening adds is measured from here.
        const double signedInMiB = bench::statusMiB("VmRSS");
        (void)run(controller->start());
        if (controller->state() != SessionState::listening()) {
            state.SkipWithError(qPrintable(QStringLiteral("the session did not start listening: ") +
                                           controller->lastErrorText()));
            return;
        }
        std::optional<DeviceThread> meetingDevice, micDevice;
        if (!soundServer) {
            meetingDevice.emplace(*feeds.at(AudioSource::meeting), 2);
            micDevice.emplace(*feeds.at(AudioSource::me), 1);
        }

        // Steady state: from a few seconds in, once the streams and their first replies settled.
        idle(3s);
        const double cpuBefore = bench::processCpuSeconds();
        const qsizetype linesBefore = session.transcript.segments().size();
        idle(std::chrono::seconds(seconds));
        const double cpu = bench::processCpuSeconds() - cpuBefore;
        const double residentMiB = bench::statusMiB("VmRSS");
        const double peakMiB = bench::statusMiB("VmHWM");
        const qsizetype lines = session.transcript.segments().size() - linesBefore;

        meetingDevice.reset();
        micDevice.reset();
        (void)run(controller->stop());
        controller.reset();

        state.counters["seconds"] = seconds;
        state.counters["cpu_s"] = cpu;
        state.counters["cpu_pct_of_core"] = 100.0 * cpu / seconds;
        state.counters["rss_MiB"] = residentMiB;
        state.counters["rss_signed_in_MiB"] = signedInMiB;
        state.counters["listening_adds_MiB"] = residentMiB - signedInMiB;
        state.counters["peak_rss_MiB"] = peakMiB;
        state.counters["lines"] = double(lines);
        state.counters["sound_server"] = soundServer ? 1 : 0;
    }
}
BENCHMARK(BM_ListeningTwoSources)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- the no-meeting-audio banner against a sound server -----------------------------------------

// Counts the log lines that carry one of `needles` (and passes every message on).
class LogCounter
{
public:
    explicit LogCounter(QStringList needles)
        : m_needles(std::move(needles))
        , m_counts(size_t(m_needles.size()), 0)
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCounter::handle);
    }
    ~LogCounter()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    [[nodiscard]] int count(int needle) const
    {
        std::lock_guard lock(m_lock);
        return m_counts[size_t(needle)];
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (LogCounter *self = s_current) {
            {
                std::lock_guard lock(self->m_lock);
                for (qsizetype i = 0; i < self->m_needles.size(); ++i)
                    if (message.contains(self->m_needles[i]))
                        ++self->m_counts[size_t(i)];
            }
            if (self->m_previous)
                self->m_previous(type, context, message);
        }
    }

    static inline LogCounter *s_current = nullptr;
    const QStringList m_needles;
    mutable std::mutex m_lock;
    std::vector<int> m_counts;
    QtMessageHandler m_previous = nullptr;
};

// BM_MeetingAudioBanner: a session listening to the meeting audio for DALORO_BENCH_SECONDS while
// speech (espeak-ng, through paplay) plays into the default output with pauses between the
// utterances longer than a sound server's suspend-on-idle timeout, and one pause of listening, as
// long, in the middle. It samples the session banner every 100 ms: `banner_in_speech_s` is the time
// "No meeting audio yet" showed while an utterance played or up to 5 s after it ended (of
// `speech_s` in all), `banner_due_s` the time it rightly showed (nothing had played for 30 s and
// more), `silence_due_s` how long that lasted; `restarts_for_silence` and `wrong_rates` count the
// capture's "no sound for" restarts and the monitor's format complaints. Under `scripts/bench-sound
// banner`, whose server suspends an idle sink after 1 s.
void BM_MeetingAudioBanner(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        state.SkipWithError("needs a sound server (scripts/bench-sound banner)");
        return;
    }
    const auto seconds = bench::benchSeconds();
    for (auto _ : state) {
        // The utterances, rendered once.
        QTemporaryDir dir;
        const QStringList texts{
            QStringLiteral("Good morning everyone, let us look at the quarterly numbers first."),
            QStringLiteral("The release moves to next Thursday because the tests are not done."),
            QStringLiteral("Could you send me the slides after the meeting, please?"),
        };
        QStringList files;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QString file = dir.filePath(QStringLiteral("line%1.wav").arg(i));
            if (QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), file, texts[i]}) != 0) {
                state.SkipWithError("espeak-ng could not render speech");
                return;
            }
            files << file;
        }

        emu::AuthEmulator authService;
        emu::BackendEmulator backend;
        emu::SpeechEmulator speech;
        if (!authService.listen() || !backend.listen(0) || !speech.listen()) {
            state.SkipWithError("an emulator could not listen");
            return;
        }
        authService.addUser(kEmail, kPassword);
        backend.setWebSocketUrl(speech.url());
        speech.setVoiceReplies(QStringLiteral("A line of the meeting."));
        Session session(AppConfig(backend.baseUrl(), authService.baseUrl(), authService.publishableKey()),
                        {authService.certificate()});
        if (!session.signIn()) {
            state.SkipWithError("sign-in failed");
            return;
        }
        session.appSettings.setCaptureMeeting(true);
        session.appSettings.setCaptureMic(false);
        session.appSettings.setOnDeviceOnly(true);
        LogCounter log({QStringLiteral("restarting the recording"), QStringLiteral("no sound for"),
                        QStringLiteral("the capture format is wrong")});
        auto controller = session.controller(
            [clock = session.clock, own = std::make_shared<OwnPlaybackClients>()](AudioSource source) {
                return DesktopSessionAudio::makeCapture(source, clock, own);
            });
        (void)run(controller->start());
        if (controller->state() != SessionState::listening()) {
            state.SkipWithError(qPrintable(QStringLiteral("the session did not start listening: ") +
                                           controller->lastErrorText()));
            return;
        }

        // Seconds from the start of listening.
        const qint64 began = bootNs();
        const auto now = [began] { return double(bootNs() - began) / 1e9; };
        // Gaps after each utterance, longer than the suspend timeout, one of them a silence long
        // enough for the banner, which a pause of listening follows.
        const std::vector<double> gaps{4, 8, 3, 12, 35, 6, 9, 5, 14, 7};
        constexpr int kPauseAfter = 5;
        std::optional<double> playingSince;
        double lastSpeechEnd = -1e9;
        double nextUtterance = 2;
        int utterance = 0;
        bool pausedOnce = false;
        QProcess player;
        QObject::connect(&player, &QProcess::finished, &player, [&] {
            playingSince.reset();
            lastSpeechEnd = now();
            nextUtterance = lastSpeechEnd + gaps[size_t(utterance) % gaps.size()];
            ++utterance;
        });

        double speechSeconds = 0, bannerInSpeech = 0, bannerDue = 0, silenceDue = 0;
        int bannerShows = 0;
        bool bannerWas = false;
        const auto silentBanner = [&] {
            const auto banner = controller->banner();
            return banner && !banner->actions.isEmpty() &&
                   banner->actions.front() == BannerContent::Action::audioSettings(AudioSource::meeting);
        };
        constexpr double kStep = 0.1;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, &sampler, [&] {
            const double t = now();
            const bool listening = controller->state() == SessionState::listening();
            if (!playingSince && player.state() == QProcess::NotRunning && t >= nextUtterance && listening) {
                if (utterance == kPauseAfter && !pausedOnce) {
                    pausedOnce = true;
                    std::fprintf(stderr, "%7.1f s  pausing listening for 10 s\n", t);
                    (void)controller->pause();
                    QTimer::singleShot(10s, controller.get(), [&] {
                        std::fprintf(stderr, "%7.1f s  resuming\n", now());
                        (void)controller->resume();
                        nextUtterance = now() + 1;
                    });
                    return;
                }
                playingSince = t;
                std::fprintf(stderr, "%7.1f s  utterance %d plays\n", t, utterance + 1);
                player.start(QStringLiteral("paplay"), {files[utterance % files.size()]});
            }
            if (!listening)
                return;
            const bool banner = silentBanner();
            if (banner != bannerWas) {
                std::fprintf(stderr, "%7.1f s  banner %s\n", t, banner ? "shows" : "gone");
                bannerShows += banner ? 1 : 0;
                bannerWas = banner;
            }
            const bool speechNear = playingSince || t - lastSpeechEnd <= 5;
            if (playingSince)
                speechSeconds += kStep;
            if (speechNear && banner)
                bannerInSpeech += kStep;
            if (!playingSince && t - lastSpeechEnd >= 30) {
                silenceDue += kStep;
                bannerDue += banner ? kStep : 0;
            }
        });
        sampler.start(std::chrono::milliseconds(qint64(kStep * 1000)));
        idle(std::chrono::duration_cast<std::chrono::milliseconds>(seconds));
        sampler.stop();
        player.waitForFinished(10000);
        (void)run(controller->stop());
        controller.reset();

        state.counters["seconds"] = double(seconds.count());
        state.counters["speech_s"] = speechSeconds;
        state.counters["banner_in_speech_s"] = bannerInSpeech;
        state.counters["banner_shows"] = bannerShows;
        state.counters["silence_due_s"] = silenceDue;
        state.counters["banner_due_s"] = bannerDue;
        state.counters["restarts_for_silence"] = log.count(1);
        state.counters["restarts"] = log.count(0);
        state.counters["wrong_rates"] = log.count(2);
    }
}
BENCHMARK(BM_MeetingAudioBanner)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace daloro
