#pragma once

#include "core/EnumText.h"

#include <QMetaType>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace daloro {

// Which capture a transcript line came from. Its text (`toString`: "meeting" or "me") is the
// source's only text form: the meeting files store it, and it is the identity wherever a list needs
// one.
enum class AudioSource {
    meeting, // what the computer plays: the other people in the meeting
    me,      // the microphone: the user's own lines
};

// Every source, in declaration order.
[[nodiscard]] constexpr std::array<AudioSource, 2> allAudioSources()
{
    return {AudioSource::meeting, AudioSource::me};
}

constexpr std::array<EnumText<AudioSource>, 2> enumTexts(AudioSource)
{
    return {{{AudioSource::meeting, u"meeting"}, {AudioSource::me, u"me"}}};
}

// The localised name shown for a line without a known speaker: "Me" or "Meeting".
[[nodiscard]] QString label(AudioSource source);

// The unlocalised name that opens every log line about one source, in square brackets.
[[nodiscard]] QString logTag(AudioSource source);

// Hashes the text, so that it agrees with the source's identity.
[[nodiscard]] size_t qHash(AudioSource source, size_t seed = 0) noexcept;

} // namespace daloro

Q_DECLARE_METATYPE(daloro::AudioSource)
