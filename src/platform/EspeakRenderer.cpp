#include "platform/EspeakRenderer.h"

#include "assistant/ReadAloud.h"

#include <espeak-ng/speak_lib.h>

#include <cstring>

// libespeak-ng (1.51) makes its audio device whenever it starts, synthesis into memory included,
// and pcaudiolib tries that device by opening a playback stream ("Text-to-Speech") on the sound
// server and closing it again. That stream is on a connection of the library's own, which the
// meeting capture cannot tell from another program's: it would take it into the meeting audio, and
// on PipeWire link it into its node while a reply is read aloud. This program renders into memory
// only and plays through its own players, so the library gets no device: the dynamic linker binds
// its call here, ahead of pcaudiolib (espeak-ng then leaves playback alone, as without a device).
extern "C" __attribute__((visibility("default"))) struct audio_object *
create_audio_device_object(const char * /*device*/, const char * /*application*/,
                           const char * /*description*/)
{
    return nullptr;
}

namespace daloro {

namespace {

// The job whose text the library renders at this moment; set and read on the worker only (the
// synthesis callback runs within espeak_Synth on the calling thread).
thread_local EspeakRenderer::Job *t_rendering = nullptr;

int onSynthesis(short *wav, int count, espeak_EVENT *)
{
    EspeakRenderer::Job *job = t_rendering;
    if (!job || job->abort->load())
        return 1;
    if (wav && count > 0 && job->samples)
        job->samples(wav, count);
    return job->abort->load() ? 1 : 0;
}

// The voices the library lists, MBROLA ones left out.
QList<SynthesisVoice> listVoices()
{
    QList<SynthesisVoice> voices;
    const espeak_VOICE **list = espeak_ListVoices(nullptr);
    for (; list && *list; ++list) {
        const espeak_VOICE *voice = *list;
        if (!voice->identifier || std::strncmp(voice->identifier, "mb/", 3) == 0)
            continue;
        SynthesisVoice out;
        out.identifier = QString::fromUtf8(voice->identifier);
        // A priority byte, then the tag and its terminating zero, repeated; an empty tag ends them.
        for (const char *entry = voice->languages; entry && entry[0] != 0 && entry[1] != 0;) {
            const int priority = static_cast<unsigned char>(entry[0]);
            const char *tag = entry + 1;
            out.languages.append({priority, QString::fromUtf8(tag)});
            entry = tag + std::strlen(tag) + 1;
        }
        voices.append(std::move(out));
    }
    return voices;
}

} // namespace

EspeakRenderer::EspeakRenderer()
    : m_worker([this] { run(); })
{}

EspeakRenderer::~EspeakRenderer()
{
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
        if (m_current)
            m_current->store(true);
        for (Job &job : m_jobs)
            job.abort->store(true);
    }
    m_wake.notify_all();
    m_worker.join();
}

void EspeakRenderer::render(Job job)
{
    {
        std::lock_guard lock(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void EspeakRenderer::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
            if (m_jobs.empty())
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_current = job.abort;
        }
        renderOne(job);
        std::lock_guard lock(m_lock);
        m_current.reset();
    }
    if (m_initialized)
        espeak_Terminate();
}

bool EspeakRenderer::initialize()
{
    if (m_initialized || m_initFailed)
        return m_initialized;
    // Without DONT_EXIT the library ends the process when its data is missing.
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate != kSampleRate) {
        if (rate > 0)
            espeak_Terminate();
        m_initFailed = true;
        return false;
    }
    espeak_SetSynthCallback(&onSynthesis);
    m_voices = listVoices();
    m_initialized = true;
    return true;
}

void EspeakRenderer::renderOne(Job &job)
{
    const auto end = [&job](const QString &error) {
        if (job.ended)
            job.ended(error);
    };
    if (job.abort->load())
        return end(QString());
    if (!initialize())
        return end(QStringLiteral("the speech synthesizer could not start"));
    bool loaded = false;
    for (const QString &voice : ReadAloud::voicesFor(job.language, m_voices)) {
        if (espeak_SetVoiceByName(voice.toUtf8().constData()) == EE_OK) {
            loaded = true;
            break;
        }
    }
    if (!loaded)
        return end(QStringLiteral("no voice for %1").arg(toString(job.language)));

    const QByteArray text = job.text.toUtf8();
    t_rendering = &job;
    // Plain text: neither espeakSSML nor espeakPHONEMES.
    const espeak_ERROR status = espeak_Synth(text.constData(), size_t(text.size()) + 1, 0, POS_CHARACTER, 0,
                                             espeakCHARS_UTF8, nullptr, nullptr);
    t_rendering = nullptr;
    if (status != EE_OK && !job.abort->load())
        return end(QStringLiteral("the speech synthesizer failed (%1)").arg(int(status)));
    end(QString());
}

} // namespace daloro
