#pragma once

#include "assistant/SpeechPlayer.h"
#include "core/MeetingLanguage.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace daloro {

// Reads a composed reply aloud in the meeting language, so that the user hears how it is said. One
// per reply card; `speaking` is the text being spoken, which the card compares with its own to show
// "Read Aloud" or "Stop".
//
// Every request has a generation number: the completion of an utterance that was stopped or
// replaced finds a newer number and changes nothing. The player is made on the first speak() and
// kept; a stop() before that, or while nothing plays, starts nothing.
//
// Main thread. The player's completions arrive from its threads and are applied here through a
// queued call; one arriving after this object went is dropped.
class ReadAloud final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString speaking READ speakingText NOTIFY speakingChanged)
public:
    using PlayerFactory = std::function<std::unique_ptr<SpeechPlayer>()>;

    explicit ReadAloud(PlayerFactory makePlayer, QObject *parent = nullptr);
    // Stops what plays.
    ~ReadAloud() override;

    [[nodiscard]] const std::optional<QString> &speaking() const { return m_speaking; }
    [[nodiscard]] QString speakingText() const { return m_speaking.value_or(QString()); }

    // Stops whatever plays, then speaks `text` in `language`. Nothing more for a blank text, a
    // language that is not offered, or when the factory gives no player (no speech output).
    void speak(const QString &text, MeetingLanguage language);
    // Stops at once; `speaking` becomes none.
    void stop();

    // Whether reading aloud is offered for a language. Not for Japanese: the synthesizer reads
    // every kanji as "Chinese letter".
    [[nodiscard]] static bool isOffered(MeetingLanguage language);
    // The voices to try for a language, best first: a voice of the preferred region, then the
    // language's own default voice, then any other of the language, each group by the
    // synthesizer's priority and then its order. Tags compare without regard to case; Chinese is
    // Mandarin ("cmn"). Empty for a language that is not offered.
    [[nodiscard]] static QStringList voicesFor(MeetingLanguage language,
                                               const QList<SynthesisVoice> &available);

Q_SIGNALS:
    void speakingChanged();

private:
    void setSpeaking(const std::optional<QString> &speaking);

    PlayerFactory m_makePlayer;
    std::unique_ptr<SpeechPlayer> m_player;
    quint64 m_generation = 0;
    std::optional<QString> m_speaking;
};

} // namespace daloro
