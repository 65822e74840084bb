#pragma once

#include "core/AudioSource.h"
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/TaskSet.h"
#include "session/DraftTranslator.h"
#include "session/SessionTimings.h"
#include "speech/FinalUtterance.h"
#include "transcript/ContextPair.h"
#include "transcript/Segment.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace daloro {

class AccountModel;
class AppSettings;
class AskedYouModel;
class SessionVoices;
class TranscriptStore;

// The road of every recognised line: live text into the store with its live translation (one loop
// per source, translating only the newest waiting text, with a pause between two), and each
// finished utterance into the store as one line per sentence with its speaker, voice print and
// mention flag, then its instant (on-device) and enhanced (backend) translations, the
// addressed-to-you replies and the alert (at most every `alertSpacing`).
//
// Main thread. Every task it starts is kept in its TaskSet. The live loops are cancelled through
// their Cancellations (stopLive(), and this object's destruction); a line's translations are never
// cancelled by the session: they are written into the line if it is still there when they arrive,
// and dropped once this object has gone.
class LineRoad final : public QObject
{
    Q_OBJECT
public:
    // Owned above (the session controller's owner) and outliving this object.
    struct Services
    {
        TranscriptStore *store = nullptr;
        const AppSettings *settings = nullptr;
        AccountModel *account = nullptr;
        std::shared_ptr<Clock> clock;
        // The instant translator at this moment.
        std::function<std::shared_ptr<DraftTranslator>()> translator;
        // Asked for replies to a meeting line addressed to the user.
        AskedYouModel *askedYou = nullptr;
        // Plays the short alert and returns at once; none: silent.
        std::function<void()> playAlert;
        SessionTimings timings;
    };

    explicit LineRoad(Services services, QObject *parent = nullptr);
    ~LineRoad() override;

    // The voice side, asked to match a new speaker's print against the saved voices; none without.
    void setVoices(SessionVoices *voices) { m_voices = voices; }

    // The recogniser's live text of `source` changed.
    void handleLive(const QString &text, const std::optional<QString> &speaker, AudioSource source);
    // The recogniser finished an utterance of `source`.
    void handleFinal(const FinalUtterance &utterance, AudioSource source);
    // The engines stop: waiting live texts are dropped and the live loops end.
    void stopLive();

    [[nodiscard]] const std::optional<QString> &lastRefineError() const { return m_lastRefineError; }
    void clearRefineError() { setLastRefineError(std::nullopt); }
    // The voice print of each finished line that came with one, by line id.
    [[nodiscard]] const QHash<QUuid, std::vector<float>> &lineVoicePrints() const
    {
        return m_lineVoicePrints;
    }
    void clearLineVoicePrints();

Q_SIGNALS:
    // Speech (non-blank live text or a finished utterance) was heard.
    void speechHeard();
    void lastRefineErrorChanged();
    void lineVoicePrintsChanged();

private:
    QCoro::Task<void> liveTranslationLoop(AudioSource source, std::shared_ptr<Cancellation> cancelled);
    QCoro::Task<void> instantTranslation(QString piece, AudioSource source, QUuid segmentId);
    void requestEnhancedTranslation(const Segment &line);
    QCoro::Task<void> enhancedTranslation(Segment line, QString label, QList<ContextPair> recent);
    void playAlertSound();
    void setLastRefineError(const std::optional<QString> &error);

    Services m_services;
    SessionVoices *m_voices = nullptr;
    std::optional<QString> m_lastRefineError;
    QHash<QUuid, std::vector<float>> m_lineVoicePrints;
    QHash<AudioSource, QString> m_pendingLive;
    // The running live-translation loop of each source, by its Cancellation.
    QHash<AudioSource, std::shared_ptr<Cancellation>> m_liveLoops;
    std::optional<Clock::Duration> m_lastAlertSound;
    TaskSet m_tasks;
};

} // namespace daloro
