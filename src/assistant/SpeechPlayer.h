#pragma once

#include "core/MeetingLanguage.h"

#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace daloro {

// One voice of the speech synthesizer, as it lists them.
struct SynthesisVoice
{
    // What selects the voice ("gmw/en-US").
    QString identifier;
    // Its language tags ("en-us") with their priorities, lower first, in the synthesizer's order.
    QList<std::pair<int, QString>> languages;

    bool operator==(const SynthesisVoice &) const = default;
};

// The desktop's speech output behind ReadAloud: renders a text with a voice for its language and
// plays the audio as it is rendered.
//
// speak() and stop() are called on the main thread. `done` may be called on any thread: exactly once
// for an utterance that was played to its end (everything rendered has been heard, not merely
// written) or abandoned (no voice loads, the sound server fails), and never for one that stop() or a
// later speak() ended.
class SpeechPlayer
{
public:
    virtual ~SpeechPlayer() = default;

    virtual void speak(const QString &text, MeetingLanguage language, std::function<void()> done) = 0;
    // Stops at once: rendering is aborted and the audio not yet heard is dropped. Nothing when
    // nothing plays.
    virtual void stop() = 0;
};

} // namespace daloro
