/*
 * Moves recognised speech into the transcript store and starts the coroutines that translate it.
 * Live text goes through a one-text slot per source, drained by one loop per source; a finished
 * utterance becomes lines first, and their translations then find each line again by its id. The
 * coroutines can outlast this object, so they keep shared pointers and copies in their own frames
 * and check a QPointer before touching members after waiting for a translation. Success or failure
 * of the latest enhanced translation to arrive sets the last refine error.
 */
#include "session/LineRoad.h"

#include "assistant/BackendTranslator.h"
#include "assistant/Refiner.h"
#include "backend/AccountModel.h"
#include "core/AppSettings.h"
#include "core/Log.h"
#include "core/NameMatching.h"
#include "core/SentenceSplitter.h"
#include "session/AskedYouModel.h"
#include "session/SessionVoices.h"
#include "transcript/TranscriptStore.h"

#include <QPointer>

#include <algorithm>

namespace daloro {

namespace {

// The cast truncates, so 1.9 ms reads as 1.
qint64 millisecondsSince(const Clock &clock, Clock::Duration since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - since).count();
}

} // namespace

LineRoad::LineRoad(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // `playAlert` is left out because it may be empty; playAlertSound() tests it before calling.
    Q_ASSERT(m_services.store && m_services.settings && m_services.account && m_services.clock &&
             m_services.translator && m_services.askedYou);
}

LineRoad::~LineRoad()
{
    stopLive();
}

// Clearing the map as well as cancelling lets handleLive() start a new loop for a source at once,
// without waiting for the cancelled one to unwind.
void LineRoad::stopLive()
{
    for (const std::shared_ptr<Cancellation> &loop : std::as_const(m_liveLoops))
        loop->cancel();
    m_liveLoops.clear();
    m_pendingLive.clear();
}

void LineRoad::clearLineVoicePrints()
{
    m_lineVoicePrints.clear();
    Q_EMIT lineVoicePrintsChanged();
}

// Lines failing one after another for the same reason signal only once.
void LineRoad::setLastRefineError(const std::optional<QString> &error)
{
    if (error == m_lastRefineError)
        return;
    m_lastRefineError = error;
    Q_EMIT lastRefineErrorChanged();
}

// ---- live text -----------------------------------------------------------------------------------

void LineRoad::handleLive(const QString &text, const std::optional<QString> &speaker, AudioSource source)
{
    const QString live = lastSentences(text, 2);
    m_services.store->setLiveText(live, speaker, source);
    const QString trimmed = live.trimmed();
    // Blank text withdraws what was waiting but leaves a running loop alone: it ends by itself
    // when it next finds nothing to take.
    if (trimmed.isEmpty()) {
        m_pendingLive.remove(source);
        return;
    }
    Q_EMIT speechHeard();
    // Overwrites the text still waiting. If B and then C arrive while A is being translated, B is
    // dropped and the loop takes C next.
    m_pendingLive.insert(source, trimmed);
    if (m_liveLoops.contains(source))
        return;
    const std::shared_ptr<Cancellation> loop = Cancellation::make();
    // Registered before the coroutine is called, because a QCoro task runs at once up to its first
    // suspension and the loop looks itself up in this map when it ends.
    m_liveLoops.insert(source, loop);
    m_tasks.add(liveTranslationLoop(source, loop));
}

QCoro::Task<void> LineRoad::liveTranslationLoop(AudioSource source, std::shared_ptr<Cancellation> cancelled)
{
    QPointer<LineRoad> self(this);
    const std::shared_ptr<Clock> clock = m_services.clock;
    const auto pauseLength = m_services.timings.liveTranslationPause;
    while (!cancelled->isCancelled()) {
        if (!m_pendingLive.contains(source))
            break;
        const QString text = m_pendingLive.take(source);
        // Asked for again on each pass, so a translator replaced meanwhile serves the next text.
        // The local pointer keeps this one alive during the wait.
        const std::shared_ptr<DraftTranslator> translator = m_services.translator();
        auto translating = translator->translate(text);
        const auto translation = co_await std::move(translating);
        if (!self)
            co_return;
        if (translation)
            m_services.store->setLiveTranslation(*translation, source);
        // The pause uses only locals. When the destructor cancels it, the coroutine returns
        // without reading a member.
        auto pausing = sleepUnlessCancelled(*clock, pauseLength, cancelled);
        if (!co_await std::move(pausing))
            co_return; // cancelled: the waiting text goes with the loop
    }
    // After stopLive() the source may already have a newer loop. Comparing the Cancellation
    // removes only this loop's own entry.
    if (m_liveLoops.value(source) == cancelled)
        m_liveLoops.remove(source);
}

// ---- finished lines ------------------------------------------------------------------------------

void LineRoad::handleFinal(const FinalUtterance &utterance, AudioSource source)
{
    TranscriptStore &store = *m_services.store;
    Q_EMIT speechHeard();
    // The finished line replaces the live text, so a live text still waiting must not be
    // translated after it.
    m_pendingLive.remove(source);
    store.clearLive(source);

    std::optional<QString> speaker;
    if (utterance.speaker)
        speaker = store.followAliases(source, *utterance.speaker, store.run());

    const bool onDeviceOnly = m_services.settings->onDeviceOnly();
    // The user's own lines never mention them.
    const QStringList names = source != AudioSource::me ? m_services.settings->nameVariants() : QStringList();
    // Each sentence becomes a line with its own id, translations and mention flag; speaker and
    // voice print are shared. An utterance of three sentences with a print stores that print three
    // times.
    for (const QString &piece : splitSentences(utterance.text)) {
        const bool mentions = std::any_of(names.cbegin(), names.cend(), [&piece](const QString &name) {
            return textMentionsName(piece, name);
        });
        Segment line;
        line.id = QUuid::createUuid();
        line.source = source;
        line.speaker = speaker;
        line.run = store.run();
        line.original = piece;
        line.timestamp = m_services.clock->wallTime();
        // `refining` is set only when an enhanced translation is requested below, which later
        // refines the line or marks it failed.
        line.status = onDeviceOnly ? SegmentStatus::draft() : SegmentStatus::refining();
        line.mentionsUser = mentions;
        line.speakerUncertain = utterance.speakerUncertain;
        // Appended before the translations start, since they write to the line by its id.
        store.append(line);
        if (utterance.voicePrint) {
            m_lineVoicePrints.insert(line.id, *utterance.voicePrint);
            Q_EMIT lineVoicePrintsChanged();
        }
        if (mentions) {
            qCInfo(Log::session).noquote()
                << QStringLiteral("[%1] your name was mentioned").arg(logTag(source));
            playAlertSound();
        }
        m_tasks.add(instantTranslation(piece, source, line.id));
        if (!onDeviceOnly)
            requestEnhancedTranslation(line);
    }

    // Once per utterance, after its lines are in. A speaker already recognised or named by the
    // user is not matched again.
    if (utterance.voicePrint && speaker && m_voices) {
        const SpeakerKey key{source, *speaker, store.run()};
        if (!store.recognizedSpeakers().contains(key) && !store.isNamedByUser(key)) {
            if (const auto print = m_voices->voicePrint(key))
                m_voices->matchSavedVoices(key, *print);
        }
    }
}

QCoro::Task<void> LineRoad::instantTranslation(QString piece, AudioSource source, QUuid segmentId)
{
    QPointer<LineRoad> self(this);
    const std::shared_ptr<Clock> clock = m_services.clock;
    const std::shared_ptr<DraftTranslator> translator = m_services.translator();
    // The time measured includes waiting behind earlier jobs in the translator's queue.
    const auto started = clock->now();
    auto translating = translator->translate(piece);
    const auto translation = co_await std::move(translating);
    if (!translation) {
        qCInfo(Log::translate).noquote()
            << QStringLiteral("[%1] no instant translation (translation pack missing?)").arg(logTag(source));
        co_return;
    }
    qCInfo(Log::translate).noquote() << QStringLiteral("[%1] instant (%2 ms): %3")
                                            .arg(logTag(source))
                                            .arg(millisecondsSince(*clock, started))
                                            .arg(Log::redact(*translation));
    if (self)
        m_services.store->setDraftTranslation(segmentId, *translation);
}

void LineRoad::requestEnhancedTranslation(const Segment &line)
{
    const TranscriptStore &store = *m_services.store;
    const QString label =
        store.speakerLabel(line.source, line.speaker, line.run).value_or(logTag(line.source));
    // Label and context are fixed here and passed by value, as the coroutine outlives this call.
    m_tasks.add(enhancedTranslation(line, label, store.contextLines(line.id, 10)));
}

QCoro::Task<void> LineRoad::enhancedTranslation(Segment line, QString label, QList<ContextPair> recent)
{
    QPointer<LineRoad> self(this);
    // This reference is used only before the first suspension; afterwards the settings are reached
    // through `m_services`, once `self` is checked.
    const AppSettings &settings = *m_services.settings;
    const std::shared_ptr<DraftTranslator> translator = m_services.translator();
    TranslationContext context;
    context.source = translator->source();
    context.target = translator->target();
    context.recent = std::move(recent);
    context.glossary = settings.activeGlossary();
    context.meetingNotes = settings.meetingNotes();
    context.userNames = settings.nameVariants();
    context.explainSubtext = settings.explainSubtext();

    const Refiner refiner{std::make_shared<BackendTranslator>(m_services.account->backend()),
                          m_services.clock, m_services.timings.refineLimit};
    const std::shared_ptr<Clock> clock = m_services.clock;
    const auto started = clock->now();
    auto refining = refiner.refine(line.original, label, context);
    const auto refined = co_await std::move(refining);
    const qint64 elapsed = millisecondsSince(*clock, started);
    if (!refined) {
        const QString why = refined.error().message();
        qCCritical(Log::translate).noquote()
            << QStringLiteral("[%1] enhanced translation failed after %2 ms: %3")
                   .arg(label)
                   .arg(elapsed)
                   .arg(why);
        if (!self)
            co_return;
        m_services.store->setStatus(line.id, SegmentStatus::failed(why));
        setLastRefineError(why);
        co_return;
    }
    qCInfo(Log::translate).noquote() << QStringLiteral("[%1] enhanced (%2 ms): %3")
                                            .arg(label)
                                            .arg(elapsed)
                                            .arg(Log::redact(refined->translation));
    if (refined->note)
        qCInfo(Log::translate).noquote()
            << QStringLiteral("[%1] nuance: %2").arg(label, Log::redact(*refined->note));
    if (!self)
        co_return;

    TranscriptStore &store = *m_services.store;
    store.applyRefined(line.id, *refined);
    bool named = false;
    // Names are read afresh, so one added during the wait counts. One match is enough.
    for (const QString &name : m_services.settings->nameVariants()) {
        if (textMentionsName(refined->translation, name)) {
            named = true;
            store.markMentioned(line.id);
            break;
        }
    }
    const bool fromMeeting = line.source != AudioSource::me;
    // `line` is the copy from handleFinal(), so its flag tells whether the original already raised
    // the alert. A name found only in the translation raises it here.
    if ((named || refined->toUser) && fromMeeting && !line.mentionsUser) {
        qCInfo(Log::session).noquote() << QStringLiteral("[%1] %2").arg(
            label,
            refined->toUser ? QStringLiteral("addressed to you") : QStringLiteral("your name was mentioned"));
        playAlertSound();
    }
    // Not tied to the alert: replies are requested even when the original's mention already raised
    // it.
    if (refined->toUser && fromMeeting)
        m_services.askedYou->suggestReplies(line.id);
    setLastRefineError(std::nullopt);
}

void LineRoad::playAlertSound()
{
    if (!m_services.settings->alertSound())
        return;
    const auto now = m_services.clock->now();
    // Spacing runs from the last alert let through; a suppressed one does not extend it. With a
    // spacing of 10 s, alerts at 0, 6 and 12 s sound at 0 and 12.
    if (m_lastAlertSound && now - *m_lastAlertSound < m_services.timings.alertSpacing)
        return;
    m_lastAlertSound = now;
    if (m_services.playAlert)
        m_services.playAlert();
}

} // namespace daloro
