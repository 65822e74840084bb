#pragma once

#include <QMetaType>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace daloro {

// Which capture a transcript line came from. The raw value is the source's only text form: the
// meeting files store it, and it is the identity wherever a list needs one.
enum class AudioSource {
    meeting, // what the computer plays: the other people in the meeting
    me,      // the microphone: the user's own lines
};

// Every source, in declaration order.
[[nodiscard]] constexpr std::array<AudioSource, 2> allAudioSources()
{
    return {AudioSource::meeting, AudioSource::me};
}

// "meeting" or "me".
[[nodiscard]] QString rawValue(AudioSource source);

// The source whose raw value is exactly `text` (case-sensitive); nothing for any other text.
[[nodiscard]] std::optional<AudioSource> audioSourceFromRawValue(QStringView text);

// The localised name shown for a line without a known speaker: "Me" or "Meeting".
[[nodiscard]] QString label(AudioSource source);

// The unlocalised name that opens every log line about one source, in square brackets.
[[nodiscard]] QString logTag(AudioSource source);

// Hashes the raw value text, so that it agrees with the source's identity.
[[nodiscard]] size_t qHash(AudioSource source, size_t seed = 0) noexcept;

} // namespace daloro

Q_DECLARE_METATYPE(daloro::AudioSource)
