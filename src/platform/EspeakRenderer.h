#pragma once

#include "assistant/SpeechPlayer.h"
#include "core/MeetingLanguage.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace daloro {

// Renders texts to speech with the espeak-ng library, one at a time, on a worker thread of its own:
// the library keeps global state, so the program makes exactly one of these and shares it among its
// speech players. Texts are read as plain UTF-8 text (no SSML, no phoneme input). The voice is the
// first of ReadAloud::voicesFor() that loads; MBROLA voices are left out (loading one without its
// data starts a helper program that fails).
//
// render() may be called from any thread. A job's callbacks run on the worker: `samples` with each
// piece of mono 16-bit audio at kSampleRate as it is rendered, then `ended` once, with an empty text
// after the whole text was rendered or an abort, or with the reason it could not be rendered. Setting
// the job's `abort` stops its rendering at the next piece (the synthesis callback tells the library
// to stop); a job aborted before its turn is skipped, with `ended` still called.
class EspeakRenderer
{
public:
    static constexpr int kSampleRate = 22050;

    struct Job
    {
        QString text;
        MeetingLanguage language = MeetingLanguage::english;
        std::shared_ptr<std::atomic<bool>> abort = std::make_shared<std::atomic<bool>>(false);
        std::function<void(const qint16 *samples, int count)> samples;
        std::function<void(const QString &error)> ended;
    };

    EspeakRenderer();
    // Aborts the job under way, ends the queued ones and waits for the worker.
    ~EspeakRenderer();
    EspeakRenderer(const EspeakRenderer &) = delete;
    EspeakRenderer &operator=(const EspeakRenderer &) = delete;

    void render(Job job);

private:
    void run();
    // Worker only.
    bool initialize();
    void renderOne(Job &job);

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_quit = false;
    std::shared_ptr<std::atomic<bool>> m_current;
    // Worker only.
    bool m_initialized = false;
    bool m_initFailed = false;
    QList<SynthesisVoice> m_voices;
    std::thread m_worker;
};

} // namespace daloro
