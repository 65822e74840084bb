#pragma once

// Qt first: moc cannot parse <concepts>, which Result.h pulls in, before a Qt header has set it up.
#include <QCoro/QCoroTask>
#include <QObject>

#include "assistant/SpeechPlayer.h"
#include "core/TaskSet.h"

#include <memory>

namespace daloro {

class EspeakRenderer;
class OwnPlaybackClients;
class PulseContext;

// Speech played through the sound server's default output: the shared espeak-ng renderer renders
// each utterance and its audio is written to a playback stream of its own as it arrives, so that
// playing starts long before rendering ends. An utterance is done once the server has drained its
// stream (played it, not merely received it); stop() aborts the rendering and flushes the stream,
// dropping what was not heard yet. A sound server that cannot be reached, a refused stream or a
// language without a voice abandons the utterance with a line in the log ("read aloud: …"); the
// next utterance connects anew. The connection is one of the program's own playback clients, which
// the meeting capture leaves out.
//
// Threads: made, used and destroyed on the main thread. The renderer's worker writes the audio and
// libpulse's loop thread serves the stream; both meet under the loop lock, and the worker touches
// the stream only while its utterance has not been stopped (checked under the utterance's own
// lock, taken before the loop lock). `done` is called from whichever thread ends the utterance.
class PulseSpeechPlayer final : public QObject, public SpeechPlayer
{
    Q_OBJECT
public:
    PulseSpeechPlayer(std::shared_ptr<EspeakRenderer> renderer,
                      std::shared_ptr<OwnPlaybackClients> ownClients, QObject *parent = nullptr);
    ~PulseSpeechPlayer() override;
    PulseSpeechPlayer(const PulseSpeechPlayer &) = delete;
    PulseSpeechPlayer &operator=(const PulseSpeechPlayer &) = delete;

    void speak(const QString &text, MeetingLanguage language, std::function<void()> done) override;
    void stop() override;

    struct Utterance;

private:
    // Closes the stream of an utterance that has finished, unless another one took its place.
    void release(quint64 serial);
    QCoro::Task<void> play(std::shared_ptr<Utterance> utterance, QString text, MeetingLanguage language);

    std::shared_ptr<EspeakRenderer> m_renderer;
    const std::shared_ptr<OwnPlaybackClients> m_ownClients;
    std::unique_ptr<PulseContext> m_context;
    std::shared_ptr<Utterance> m_current;
    // The last utterance's serial.
    quint64 m_serial = 0;
    // The playbacks; the current one is stopped through its utterance.
    TaskSet m_tasks;
};

} // namespace daloro
