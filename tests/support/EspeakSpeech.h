#pragma once

// Speech made at run time by the espeak-ng library, for tests of the voice side on voices of
// another synthesiser than flite. Users link espeak-ng (pkg-config "espeak-ng") and Daloro::audio.
// One thread: the library keeps global state.

#include "audio/AudioFormatConverter.h"
#include "support/FliteSpeech.h"

#include <QString>
#include <espeak-ng/speak_lib.h>

#include <array>
#include <vector>

namespace daloro::test {

namespace detail {

inline int keepEspeakSamples(short *wav, int count, espeak_EVENT *events)
{
    auto *out = static_cast<std::vector<qint16> *>(events ? events->user_data : nullptr);
    if (out && wav && count > 0)
        out->insert(out->end(), wav, wav + count);
    return 0;
}

// The library at its own rate (22050 Hz), started once per process; 0 when it cannot start.
inline int espeakRate()
{
    static const int rate = [] {
        const int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (r > 0)
            espeak_SetSynthCallback(&keepEspeakSamples);
        return r;
    }();
    return rate;
}

} // namespace detail

// One sentence spoken by an espeak-ng voice ("en+m3", "en+f2", …), as 16 kHz floats with the
// silence around it trimmed; empty when the library or the voice failed.
[[nodiscard]] inline std::vector<float> espeakSpeak(const QString &voice, const QString &text)
{
    const int rate = detail::espeakRate();
    if (rate <= 0 || espeak_SetVoiceByName(voice.toUtf8().constData()) != EE_OK)
        return {};
    std::vector<qint16> made;
    const QByteArray utf8 = text.toUtf8();
    if (espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                     nullptr, &made) != EE_OK ||
        espeak_Synchronize() != EE_OK || made.empty())
        return {};
    AudioFormatConverter converter;
    const std::array<const void *, 1> planes = {made.data()};
    const AudioBufferView view{{double(rate), 1, SampleType::int16, true}, qint64(made.size()), planes};
    std::vector<float> samples;
    for (const auto &buffer : {converter.convert(view), converter.flush()}) {
        if (buffer)
            for (const qint16 s : buffer->int16Samples())
                samples.push_back(float(s) / 32768.0f);
    }
    return trimmed(samples);
}

} // namespace daloro::test
