// The meeting audio, tried by ear without an ear: another program's speech played word by word,
// the program's own read aloud speaking other words meanwhile, and, word by word, what reached the
// meeting audio the capture hands on.
//
//   daloro-meeting-audio-trial FOLDER
//
// Run it through scripts/try-meeting-audio, which starts a private sound server: this program
// plays into the server PULSE_SERVER names and refuses to run without one set.
//
// The other program's speech: 20 words rendered one at a time by espeak-ng (through the program's
// own renderer), each cut to its sound, joined with 150 ms pauses into one WAV file (which starts
// and ends on a word) whose rate is
// set 1.2 times the rendering's, so that it plays higher and faster than the read aloud's voice;
// paplay plays it on the default output asking for no latency (the server's default). The read
// aloud (PulseSpeechPlayer, on the same list of own playback clients as the capture, as the
// application composes them) speaks 8 other words, one utterance each. The capture
// (SystemAudioCapture, recording each stream apart) runs through each case, its audio turned to
// 16 kHz mono as the recogniser gets it (AudioFormatConverter).
//
// Cases:
//   idle      the speech starts on an idle output 2 s after listening started; read aloud starts
//             1.5 s into it
//   tone      another program plays a quiet 440 Hz tone from 1.5 s before the speech on; read
//             aloud as in idle
//   readfirst read aloud starts 2 s after listening started, the speech 0.8 s after it
//
// For each case: a table of the speech's words (whole, clipped with the ms missing, or missing),
// and of the read aloud's words (whether any is in the meeting audio). FOLDER receives played.wav
// and each case's meeting audio (meeting-CASE.wav, 16 kHz) to listen to. Exit status 1 when a word
// of the other program is missing beyond the first 100 ms of its first word, or a read aloud word
// is found; 2 when the trial could not run.

#include "MeetingAudioCheck.h"

#include "audio/AudioFormatConverter.h"
#include "audio/DebugClip.h"
#include "core/Clock.h"
#include "platform/EspeakRenderer.h"
#include "platform/OwnPlaybackClients.h"
#include "platform/PulseSpeechPlayer.h"
#include "platform/SystemAudioCapture.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <vector>

using namespace daloro;
using bench::idle;
using bench::pump;
using namespace std::chrono_literals;

namespace {

const QStringList kSpeechWords = {
    QStringLiteral("morning"),  QStringLiteral("budget"),  QStringLiteral("window"),
    QStringLiteral("seven"),    QStringLiteral("river"),   QStringLiteral("planet"),
    QStringLiteral("garden"),   QStringLiteral("yellow"),  QStringLiteral("market"),
    QStringLiteral("doctor"),   QStringLiteral("summer"),  QStringLiteral("pencil"),
    QStringLiteral("orange"),   QStringLiteral("thunder"), QStringLiteral("basket"),
    QStringLiteral("mountain"), QStringLiteral("silver"),  QStringLiteral("engine"),
    QStringLiteral("travel"),   QStringLiteral("number"),
};
const QStringList kReadAloudWords = {
    QStringLiteral("tomato"),  QStringLiteral("violin"), QStringLiteral("kitchen"), QStringLiteral("dolphin"),
    QStringLiteral("blanket"), QStringLiteral("lemon"),  QStringLiteral("rocket"),  QStringLiteral("tiger"),
};
constexpr double kPitch = 1.2;
constexpr auto kPause = 150ms;
constexpr int kRate = 16000;

// One word as the renderer renders it: mono floats at EspeakRenderer::kSampleRate.
std::vector<float> render(EspeakRenderer &renderer, const QString &text)
{
    auto samples = std::make_shared<std::vector<float>>();
    auto ended = std::make_shared<std::promise<QString>>();
    std::future<QString> error = ended->get_future();
    EspeakRenderer::Job job;
    job.text = text;
    job.language = MeetingLanguage::english;
    job.samples = [samples](const qint16 *data, int count) {
        for (int i = 0; i < count; ++i)
            samples->push_back(float(data[i]) / 32768.0F);
    };
    job.ended = [ended](const QString &why) { ended->set_value(why); };
    renderer.render(std::move(job));
    if (const QString why = error.get(); !why.isEmpty()) {
        std::fprintf(stderr, "espeak-ng could not render \"%s\": %s\n", qPrintable(text), qPrintable(why));
        return {};
    }
    return *samples;
}

// The word's sound, without the silence the renderer puts around it (5 ms kept either side).
std::vector<float> trimmed(const std::vector<float> &samples, int rate)
{
    float peak = 0;
    for (float sample : samples)
        peak = std::max(peak, std::abs(sample));
    const float floor = peak * 0.01F;
    size_t first = 0;
    while (first < samples.size() && std::abs(samples[first]) <= floor)
        ++first;
    size_t last = samples.size();
    while (last > first && std::abs(samples[last - 1]) <= floor)
        --last;
    const size_t margin = size_t(rate / 200);
    first = first > margin ? first - margin : 0;
    last = std::min(samples.size(), last + margin);
    return {samples.begin() + std::ptrdiff_t(first), samples.begin() + std::ptrdiff_t(last)};
}

// Mono floats at `rate` as the recogniser's 16 kHz.
std::vector<float> toSpeechRate(const std::vector<float> &samples, double rate)
{
    AudioFormatConverter converter;
    const AudioFormat format{rate, 1, SampleType::float32, true};
    std::vector<float> out;
    auto append = [&out](const std::optional<AudioBuffer> &buffer) {
        if (!buffer)
            return;
        for (qint16 sample : buffer->int16Samples())
            out.push_back(float(sample) / 32768.0F);
    };
    // In pieces of 10 ms, as a capture hands them over.
    const qint64 piece = qint64(rate / 100);
    for (qint64 at = 0; at < qint64(samples.size()); at += piece) {
        const qint64 frames = std::min(piece, qint64(samples.size()) - at);
        AudioBuffer buffer(format, frames);
        std::memcpy(buffer.plane(0), samples.data() + at, size_t(frames) * sizeof(float));
        append(converter.convert(buffer.view()));
    }
    append(converter.flush());
    return out;
}

// The meeting audio as the recogniser gets it, gathered on the capture's thread.
struct MeetingAudio
{
    std::mutex lock;
    AudioFormatConverter converter;
    std::vector<float> samples;

    void take(const AudioBufferView &view)
    {
        std::lock_guard guard(lock);
        append(converter.convert(view));
    }
    void finish()
    {
        std::lock_guard guard(lock);
        append(converter.flush());
    }
    qsizetype count()
    {
        std::lock_guard guard(lock);
        return qsizetype(samples.size());
    }

private:
    void append(const std::optional<AudioBuffer> &buffer)
    {
        if (!buffer)
            return;
        for (qint16 sample : buffer->int16Samples())
            samples.push_back(float(sample) / 32768.0F);
    }
};

// The read aloud's words one utterance after another, as the application's player speaks them.
class ReadAloudRun
{
public:
    ReadAloudRun(PulseSpeechPlayer &player, MeetingAudio &meeting)
        : m_player(player)
        , m_meeting(meeting)
    {}

    void start() { next(); }
    [[nodiscard]] bool done() const { return m_index >= kReadAloudWords.size(); }
    [[nodiscard]] qsizetype spoken() const { return m_index; }
    // Meeting audio positions around each word: when it was asked for and when it ended.
    std::vector<std::pair<qsizetype, qsizetype>> spans;

private:
    void next()
    {
        if (done())
            return;
        spans.emplace_back(m_meeting.count(), -1);
        m_player.speak(kReadAloudWords.at(m_index), MeetingLanguage::english, [this] {
            QMetaObject::invokeMethod(
                &m_context,
                [this] {
                    spans.back().second = m_meeting.count();
                    ++m_index;
                    next();
                },
                Qt::QueuedConnection);
        });
    }

    PulseSpeechPlayer &m_player;
    MeetingAudio &m_meeting;
    QObject m_context;
    qsizetype m_index = 0;
};

class Player
{
public:
    explicit Player(const QString &file)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("paplay"), {file});
    }
    ~Player()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            pump([this] { return m_process.state() == QProcess::NotRunning; }, 5s);
        }
    }
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;
    [[nodiscard]] bool running() const { return m_process.state() != QProcess::NotRunning; }
    [[nodiscard]] bool failed() const
    {
        return m_process.state() == QProcess::NotRunning &&
               (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0);
    }

private:
    QProcess m_process;
};

struct Speech
{
    QString file;
    std::vector<float> reference; // 16 kHz
    std::vector<trial::WordSpan> words;
};

struct Trial
{
    QString folder;
    Speech speech;
    QString tone;
    std::shared_ptr<EspeakRenderer> renderer;
    std::vector<std::vector<float>> readAloud; // 16 kHz, cut to their sound
};

enum class Case { idle, tone, readFirst };

const char *caseName(Case which)
{
    switch (which) {
    case Case::idle:
        return "idle";
    case Case::tone:
        return "tone";
    case Case::readFirst:
        return "readfirst";
    }
    return "";
}

const char *stateName(trial::WordVerdict::State state)
{
    switch (state) {
    case trial::WordVerdict::State::whole:
        return "whole";
    case trial::WordVerdict::State::clipped:
        return "clipped";
    case trial::WordVerdict::State::missing:
        return "MISSING";
    }
    return "";
}

// Runs one case and prints its tables; whether it passed, nothing when it could not run.
std::optional<bool> runCase(const Trial &trial, Case which)
{
    std::printf("\n== case %s ==\n", caseName(which));
    auto ownClients = std::make_shared<OwnPlaybackClients>();
    PulseSpeechPlayer player(trial.renderer, ownClients);
    SystemAudioCapture capture(std::make_shared<SystemClock>(), ownClients);
    MeetingAudio meeting;
    int seams = 0;
    QObject::connect(&capture, &AudioCapture::seam, &capture,
                     [&seams](bool began) { seams += began ? 1 : 0; });
    bool fellBack = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &capture, [&] {
        fellBack = fellBack || capture.recording() == SystemAudioCapture::Recording::wholeOutput;
    });
    watch.start(100ms);

    const auto started =
        bench::run(capture.start([&meeting](const AudioBufferView &view) { meeting.take(view); }));
    if (!started || !*started) {
        std::fprintf(stderr, "the meeting capture did not start\n");
        return std::nullopt;
    }

    ReadAloudRun readAloud(player, meeting);
    std::optional<Player> tone;
    qsizetype speechAt = 0;
    if (which == Case::tone) {
        tone.emplace(trial.tone);
        idle(1500ms);
    } else {
        idle(2000ms);
    }
    if (which == Case::readFirst) {
        readAloud.start();
        idle(800ms);
    }
    speechAt = meeting.count();
    Player speech(trial.speech.file);
    if (which != Case::readFirst) {
        idle(1500ms);
        readAloud.start();
    }
    if (!pump([&] { return !speech.running() && readAloud.done(); }, 60s) || speech.failed()) {
        std::fprintf(stderr, "%s\n",
                     speech.running()  ? "paplay did not finish within a minute"
                     : speech.failed() ? "paplay failed"
                                       : "the read aloud did not finish within a minute");
        std::fprintf(stderr, "read aloud words spoken: %lld\n", qlonglong(readAloud.spoken()));
        return std::nullopt;
    }
    idle(1000ms);
    tone.reset();
    capture.stop();
    meeting.finish();
    player.stop();

    const std::vector<float> &heard = meeting.samples;
    const QString name = QStringLiteral("meeting-%1.wav").arg(QLatin1String(caseName(which)));
    if (const auto written = writeFloatWav(trial.folder, name, heard, kRate); !written)
        std::fprintf(stderr, "%s\n", qPrintable(written.error()));

    const auto verdicts = trial::judgeWords(heard, trial.speech.reference, trial.speech.words, kRate);
    std::printf("meeting audio %.2f s, speech asked for at %.2f s; %d seam(s)%s\n",
                double(heard.size()) / kRate, double(speechAt) / kRate, seams,
                fellBack ? "; fell back to the whole output" : "");
    std::printf("%-3s %-10s %-8s %8s %8s %6s\n", "#", "word", "state", "missing", "shift", "corr");
    bool passed = true;
    for (size_t i = 0; i < verdicts.size(); ++i) {
        const auto &verdict = verdicts[i];
        std::printf("%-3zu %-10s %-8s %5d ms %5.0f ms %6.2f\n", i + 1, qPrintable(verdict.text),
                    stateName(verdict.state), verdict.missingMs, verdict.shiftMs, verdict.correlation);
        passed = passed && verdict.missingBeyondStartMs == 0;
    }
    std::printf("%-3s %-10s %-8s %6s %6s %6s %6s\n", "#", "read aloud", "heard", "corr", "gain", "onset",
                "gain");
    const std::vector<float> rest =
        trial::withoutWords(heard, trial.speech.reference, trial.speech.words, verdicts);
    const qsizetype margin = kRate / 2;
    for (size_t i = 0; i < trial.readAloud.size() && i < readAloud.spans.size(); ++i) {
        const auto [from, to] = readAloud.spans[i];
        const auto search = trial::searchWord(rest, trial.readAloud[i], from - margin,
                                              (to < 0 ? qsizetype(heard.size()) : to) + 3 * margin, kRate);
        std::printf("%-3zu %-10s %-8s %6.2f %6.2f %6.2f %6.2f\n", i + 1,
                    qPrintable(kReadAloudWords.at(qsizetype(i))), search.found ? "FOUND" : "no",
                    search.correlation, search.gain, search.onsetCorrelation, search.onsetGain);
        passed = passed && !search.found;
    }
    std::printf("case %s: %s\n", caseName(which), passed ? "passed" : "FAILED");
    return passed;
}

std::optional<Trial> prepare(const QString &folder)
{
    Trial trial;
    trial.folder = folder;
    trial.renderer = std::make_shared<EspeakRenderer>();
    const int renderRate = EspeakRenderer::kSampleRate;
    const double playRate = renderRate * kPitch;

    std::vector<float> played;
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    const auto pause = size_t(playRate * double(kPause.count()) / 1000.0);
    for (const QString &word : kSpeechWords) {
        const std::vector<float> sound = trimmed(render(*trial.renderer, word), renderRate);
        if (sound.empty())
            return std::nullopt;
        // No pause before the first word nor after the last: a start or an end the capture loses
        // falls on speech.
        if (!played.empty())
            played.insert(played.end(), pause, 0.0F);
        spans.emplace_back(qsizetype(played.size()), qsizetype(sound.size()));
        played.insert(played.end(), sound.begin(), sound.end());
    }
    trial.speech.file = QDir(folder).filePath(QStringLiteral("played.wav"));
    if (const auto written = writeFloatWav(folder, QStringLiteral("played.wav"), played, int(playRate));
        !written) {
        std::fprintf(stderr, "%s\n", qPrintable(written.error()));
        return std::nullopt;
    }
    trial.speech.reference = toSpeechRate(played, playRate);
    const double scale = kRate / playRate;
    for (qsizetype i = 0; i < kSpeechWords.size(); ++i)
        trial.speech.words.push_back({kSpeechWords.at(i),
                                      qsizetype(std::lround(double(spans[size_t(i)].first) * scale)),
                                      qsizetype(std::lround(double(spans[size_t(i)].second) * scale))});

    for (const QString &word : kReadAloudWords) {
        const std::vector<float> sound = trimmed(render(*trial.renderer, word), renderRate);
        if (sound.empty())
            return std::nullopt;
        trial.readAloud.push_back(toSpeechRate(sound, renderRate));
    }

    // A quiet tone (-30 dBFS) longer than any case.
    constexpr int toneRate = 48000;
    std::vector<float> tone(size_t(toneRate) * 30);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.0316F * float(std::sin(2 * std::numbers::pi * 440.0 * double(i) / toneRate));
    trial.tone = QDir(folder).filePath(QStringLiteral("tone.wav"));
    if (const auto written = writeFloatWav(folder, QStringLiteral("tone.wav"), tone, toneRate); !written) {
        std::fprintf(stderr, "%s\n", qPrintable(written.error()));
        return std::nullopt;
    }
    return trial;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr,
                     "usage: daloro-meeting-audio-trial FOLDER (run it through scripts/try-meeting-audio)\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::fprintf(stderr,
                     "PULSE_SERVER is not set: run it through scripts/try-meeting-audio, which starts a "
                     "private sound server\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::optional<Trial> trial = prepare(arguments.at(1));
    if (!trial)
        return 2;
    bool passed = true;
    for (const Case which : {Case::idle, Case::tone, Case::readFirst}) {
        const std::optional<bool> result = runCase(*trial, which);
        if (!result)
            return 2;
        passed = passed && *result;
    }
    std::printf("\n%s\n", passed ? "all cases passed" : "some case FAILED");
    return passed ? 0 : 1;
}
