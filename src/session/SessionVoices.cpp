/*
 * Ties the speakers of a transcript to saved voices. A speaker's clip is embedded into a voice
 * print and compared with the saved profiles, which may name the speaker, suggest a name or change
 * nothing. Names and corrections given by the user flow the other way and move prints between
 * profiles. The learned and saved maps remember which print each speaker gave to which name, so
 * that it can be taken out again. Transcript, clusterer and profiles are changed together, and a
 * correction keeps a snapshot of them all for undo.
 */
#include "session/SessionVoices.h"

#include "core/AppSettings.h"
#include "core/Log.h"
#include "transcript/TranscriptStore.h"
#include "voice/VoiceProfileStore.h"

#include <QPointer>

#include <algorithm>

namespace daloro {

namespace {

// Names are compared without regard to case throughout, so "anna" and "Anna" count as one person.
bool sameName(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// "[Meeting] Speaker 2": how log lines name a speaker.
QString describe(const SpeakerKey &key)
{
    return QStringLiteral("[%1] Speaker %2").arg(logTag(key.source), key.speaker);
}

QString distanceText(const VoiceComparison &match)
{
    // Two decimals each, for example "0.31, runner-up 0.52", or "0.31, runner-up none" when there
    // was no second voice to compare with.
    return QStringLiteral("%1, runner-up %2")
        .arg(QString::asprintf("%.2f", double(match.distance)),
             match.runnerUpDistance ? QString::asprintf("%.2f", double(*match.runnerUpDistance))
                                    : QStringLiteral("none"));
}

// Loads the model; holds the embedder, not the session. The outcome is the embedder's to log.
QCoro::Task<void> prepareModel(std::shared_ptr<SpeakerEmbedding> embedder)
{
    auto preparing = embedder->prepare();
    co_await std::move(preparing);
}

} // namespace

SessionVoices::SessionVoices(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Every service is needed, as the methods below use them without checking; the assertion
    // itself is absent from builds that disable Q_ASSERT.
    Q_ASSERT(m_services.store && m_services.settings && m_services.profiles && m_services.embedder &&
             m_services.linePrints && m_services.meetingRunning);
    // Direct: naming a speaker and learning from it are one step (a correction reads the sample
    // count right after naming), and so are deleting a saved voice and unnaming its speakers.
    connect(m_services.store, &TranscriptStore::speakerNamed, this, &SessionVoices::handleSpeakerNamed,
            Qt::DirectConnection);
    connect(m_services.profiles, &VoiceProfileStore::deleted, this, &SessionVoices::handleSavedVoiceDeleted,
            Qt::DirectConnection);
}

bool SessionVoices::recognizeVoices() const
{
    return m_services.settings->recognizeVoices();
}

// Resolves a label within the store's current run only; a label from an earlier run must not be
// passed here.
QString SessionVoices::followAliases(AudioSource source, const QString &label) const
{
    const TranscriptStore &store = *m_services.store;
    return store.followAliases(source, label, store.run());
}

// Null when the run is not the one the labelers were made for, or when the source has no labeler
// yet; callers have to cope with both. The pointer leads into a labeler held by m_voiceLabelers,
// so do not keep it past runBegan() or makeLabeler().
VoiceClusterer *SessionVoices::clusterer(AudioSource source, qint64 run) const
{
    if (m_voiceLabelerRun != run)
        return nullptr;
    const auto it = m_voiceLabelers.constFind(source);
    return it == m_voiceLabelers.constEnd() ? nullptr : &(*it)->clusterer();
}

// Copies by value, so that what a correction stores stays as it was while the live clusterers go
// on changing.
QHash<AudioSource, VoiceClusterer> SessionVoices::clusterers() const
{
    QHash<AudioSource, VoiceClusterer> copies;
    for (auto it = m_voiceLabelers.constBegin(); it != m_voiceLabelers.constEnd(); ++it)
        copies.insert(it.key(), it.value()->clusterer());
    return copies;
}

void SessionVoices::setLastCorrection(std::optional<SpeakerCorrection> correction)
{
    // Worked out before the move below empties the argument. Each correction gets a fresh id, so
    // replacing one correction by another is announced, while clearing an already empty one is
    // silent.
    const bool changed = correction.has_value() != m_lastCorrection.has_value() ||
                         (correction && correction->id != m_lastCorrection->id);
    m_lastCorrection = std::move(correction);
    if (changed)
        Q_EMIT lastCorrectionChanged();
}

// Replaces the whole map and signals only on a real difference, so callers can edit a copy and
// hand it back without checking whether anything changed.
void SessionVoices::setLearnedVoices(QHash<SpeakerKey, NamedVoicePrint> voices)
{
    if (voices == m_learnedVoices)
        return;
    m_learnedVoices = std::move(voices);
    Q_EMIT learnedVoicesChanged();
}

void SessionVoices::setSavedVoices(QHash<SpeakerKey, NamedVoicePrint> voices)
{
    if (voices == m_savedVoices)
        return;
    m_savedVoices = std::move(voices);
    Q_EMIT savedVoicesChanged();
}

// ---- the session's flow --------------------------------------------------------------------------

void SessionVoices::warmUpEmbedder()
{
    // Never cancelled; it runs whether or not voices are recognised, since labelling lines needs
    // the model in every case.
    m_tasks.add(prepareModel(m_services.embedder));
}

// Has to come before makeLabeler() for the new run, since it drops the labelers present. From here
// on clusterer() answers null for earlier runs, and their speakers get prints from clips and lines
// instead.
void SessionVoices::runBegan(qint64 run)
{
    m_voiceLabelers.clear();
    m_voiceLabelerRun = run;
    Q_EMIT voiceLabelersChanged();
}

std::shared_ptr<VoiceLabeler> SessionVoices::makeLabeler(AudioSource source)
{
    auto labeler = VoiceLabeler::create(m_services.embedder);
    // A second labeler for the same source replaces the first in the map; the caller shares
    // ownership of the one returned.
    m_voiceLabelers.insert(source, labeler);
    Q_EMIT voiceLabelersChanged();
    return labeler;
}

void SessionVoices::handleSpeakerClip(AudioSource source, const QString &label, std::vector<float> samples)
{
    // The key is settled before the embedding starts, so the print is filed under the run in which
    // the clip arrived.
    const SpeakerKey key{source, followAliases(source, label), m_services.store->run()};
    m_tasks.add(embedClip(key, std::move(samples)));
}

// Key and samples are taken by value because the coroutine outlives the caller's arguments: after
// the wait it still needs both.
QCoro::Task<void> SessionVoices::embedClip(SpeakerKey key, std::vector<float> samples)
{
    // The session may be destroyed while the embedding runs, so nothing of this object may be
    // touched after the wait until the pointer has been checked.
    QPointer<SessionVoices> self(this);
    // What the clip belongs to: a print that comes back for another meeting or account is dropped.
    const QUuid meeting = m_services.store->meetingId();
    const std::optional<QString> account = m_services.profiles->filePath();
    // A local share keeps the embedder alive through the wait even if the session goes away.
    const std::shared_ptr<SpeakerEmbedding> embedder = m_services.embedder;
    auto embedding = embedder->embed(samples);
    const auto print = co_await std::move(embedding);
    if (!self)
        co_return;
    if (!print) {
        qCCritical(Log::voice).noquote()
            << QStringLiteral("%1: %2").arg(describe(key), print.error().message());
        co_return;
    }
    if (m_services.store->meetingId() != meeting || m_services.profiles->filePath() != account) {
        qCInfo(Log::voice).noquote() << QStringLiteral(
                                            "%1: the meeting of this voice clip is over, dropped its print")
                                            .arg(describe(key));
        co_return;
    }
    m_clipVoicePrints.insert(key, *print);
    Q_EMIT clipVoicePrintsChanged();
    // The print above came from the whole clip; only the first kClipAudio samples are kept for
    // storing with a profile. A shorter clip stays whole.
    if (qsizetype(samples.size()) > kClipAudio)
        samples.resize(size_t(kClipAudio));
    m_clipAudio.insert(key, std::move(samples));
    Q_EMIT clipAudioChanged();
    // Matching comes last because a confident match reaches addToSavedVoice(), which looks for
    // this speaker's audio in m_clipAudio.
    matchSavedVoices(key, *print);
}

// Forgets what was gathered for the speakers without calling forgetSample(), so prints already
// added to profiles stay there. The pending correction goes too, since its undo would bring back a
// snapshot of the earlier transcript.
void SessionVoices::transcriptReset()
{
    m_clipVoicePrints.clear();
    Q_EMIT clipVoicePrintsChanged();
    m_clipAudio.clear();
    Q_EMIT clipAudioChanged();
    m_learnedVoices.clear();
    Q_EMIT learnedVoicesChanged();
    setLastCorrection(std::nullopt);
}

// ---- recognition ---------------------------------------------------------------------------------

std::optional<SessionVoices::Print> SessionVoices::voicePrint(const SpeakerKey &key) const
{
    // Sources are tried in a fixed order: the clusterer's centroid, then the print of the
    // speaker's clip, then the print of a single line. Without any of them the result is empty,
    // and callers skip learning and matching.
    if (const VoiceClusterer *voices = clusterer(key.source, key.run))
        if (auto centroid = voices->centroid(key.speaker))
            return centroid;
    if (const auto it = m_clipVoicePrints.constFind(key); it != m_clipVoicePrints.constEnd())
        return *it;
    const QList<Segment> &segments = m_services.store->segments();
    // Walks from the newest line back and passes over lines without a stored print, so the latest
    // line that has one decides.
    for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
        if (it->source != key.source || it->run != key.run || it->speaker != key.speaker)
            continue;
        if (const auto print = m_services.linePrints->constFind(it->id);
            print != m_services.linePrints->constEnd())
            return *print;
    }
    return std::nullopt;
}

// Ends in one of three ways: a confident match names the speaker and may add to that profile, a
// tentative one leaves a suggestion, and anything else is only logged. Nothing happens when
// recognition is off.
void SessionVoices::matchSavedVoices(const SpeakerKey &key, const Print &print)
{
    TranscriptStore &store = *m_services.store;
    const QString who = describe(key);
    if (!recognizeVoices())
        return;
    // A name given by the user outranks any match, however close.
    if (store.isNamedByUser(key)) {
        qCInfo(Log::voice).noquote() << QStringLiteral("%1: already named by you, not matching").arg(who);
        return;
    }
    // The names rejected for this speaker go along with the print, so that a name the user has
    // turned down can be left out of the comparison.
    const auto match = m_services.profiles->bestMatch(print, store.rejectedNames().value(key));
    if (!match) {
        qCInfo(Log::voice).noquote() << QStringLiteral("%1: no saved voices to compare with").arg(who);
        return;
    }
    const QString distances = distanceText(*match);
    if (match->isConfident()) {
        qCInfo(Log::voice).noquote()
            << QStringLiteral("%1 → %2 (distance %3)").arg(who, Log::redact(match->name), distances);
        // A speaker recognised before as someone else (met again through a clip) gives back the
        // print that recognition filed under that other person, as naming by hand does.
        unlearnVoice(key, match->name);
        // The last argument is true here and false where a correction sets the name. Unlearning
        // has to precede addToSavedVoice(), which does nothing while an entry for this speaker
        // remains in m_learnedVoices.
        store.setSpeakerName(key.source, key.speaker, key.run, match->name, true);
        addToSavedVoice(key, *match, print);
        mergeSameNamedSpeakers(key);
        return;
    }
    // A suggestion is made only for a speaker without a name. A tentative match for a named
    // speaker falls through to the "no match" log line and leaves the name alone.
    if (match->isTentative() && !store.speakerNames().contains(key)) {
        // Affects the log text only. With 0.35 and a runner-up at 0.42 the gap is 0.07, which is a
        // tie; with a runner-up at 0.50 the gap is 0.15, which is not.
        const bool tie = match->runnerUpDistance && match->distance <= 0.4f &&
                         *match->runnerUpDistance - match->distance < 0.1f;
        qCInfo(Log::voice).noquote() << QStringLiteral("%1 → %2? (%3distance %4)")
                                            .arg(who, Log::redact(match->name),
                                                 tie ? QStringLiteral("ties with another saved voice; ")
                                                     : QString(),
                                                 distances);
        store.setSuggestion(key, match->name);
        return;
    }
    qCInfo(Log::voice).noquote()
        << QStringLiteral("%1: no match (closest %2 at %3)").arg(who, Log::redact(match->name), distances);
}

void SessionVoices::addToSavedVoice(const SpeakerKey &key, const VoiceComparison &match, const Print &print)
{
    // Naming and learning have separate limits: a confident match beyond kLearnDistance names the
    // speaker but adds nothing. The negated comparison also turns away a NaN distance. A speaker
    // already in the map is skipped, so repeated clips do not add print after print.
    if (!(match.distance <= kLearnDistance) || m_learnedVoices.contains(key))
        return;
    VoiceProfileStore &profiles = *m_services.profiles;
    profiles.remember(match.name, print);
    if (const auto clip = m_clipAudio.constFind(key); clip != m_clipAudio.constEnd())
        profiles.saveClip(*clip, match.name, false, 16000);
    // Keeps the very print that was handed to the profile, because unlearnVoice() needs it to take
    // that sample out again.
    m_learnedVoices.insert(key, NamedVoicePrint{match.name, print});
    Q_EMIT learnedVoicesChanged();
    qCInfo(Log::voice).noquote()
        << QStringLiteral("%1: added to %2's saved voice").arg(describe(key), Log::redact(match.name));
}

// Joins this speaker to another one of the same source and run with the same name. If Speaker 1 is
// "Anna" and Speaker 3 is now named "anna", Speaker 3 goes into Speaker 1. Without a name or a
// namesake nothing happens.
void SessionVoices::mergeSameNamedSpeakers(const SpeakerKey &key)
{
    TranscriptStore &store = *m_services.store;
    const auto named = store.speakerNames().constFind(key);
    if (named == store.speakerNames().constEnd())
        return;
    // A copy, because the merge below may change the map of names and the log line still needs the
    // name afterwards.
    const QString name = *named;
    std::optional<QString> into;
    for (auto it = store.speakerNames().constBegin(); it != store.speakerNames().constEnd(); ++it) {
        const SpeakerKey &other = it.key();
        if (other.source == key.source && other.run == key.run && other.speaker != key.speaker &&
            sameName(it.value(), name)) {
            into = other.speaker;
            break;
        }
    }
    if (!into)
        return;
    // The transcript and the clusterer are merged in the same direction, so that both go on using
    // the same label for this voice.
    store.mergeSpeaker(key.source, key.speaker, key.run, *into);
    if (VoiceClusterer *voices = clusterer(key.source, key.run))
        voices->merge(key.speaker, *into);
    qCInfo(Log::voice).noquote() << QStringLiteral("%1 is also %2: merged into Speaker %3")
                                        .arg(describe(key), Log::redact(name), *into);
}

// ---- learning from names -------------------------------------------------------------------------

void SessionVoices::handleSpeakerNamed(const SpeakerKey &key, const QString &name)
{
    // The order matters. The print recognition filed under another name is taken back first, then
    // the voice is learned under the new one. Merging comes last, because learnVoice() looks up
    // the print under this key, and a merge hands the speaker's lines and cluster to another
    // label.
    unlearnVoice(key, name);
    learnVoice(key, name);
    mergeSameNamedSpeakers(key);
}

// Takes back a print that recognition added to a profile, unless the new name is the same
// person's. Only m_learnedVoices is consulted; prints saved through naming by hand are handled in
// learnVoice() and markNotThem().
void SessionVoices::unlearnVoice(const SpeakerKey &key, const QString &name)
{
    const auto it = m_learnedVoices.constFind(key);
    if (it == m_learnedVoices.constEnd() || sameName(it->name, name))
        return;
    // Copied out because removing the entry invalidates the iterator, and the log line still uses
    // the name.
    const NamedVoicePrint learned = *it;
    m_services.profiles->forgetSample(learned.name, learned.voicePrint);
    m_learnedVoices.remove(key);
    Q_EMIT learnedVoicesChanged();
    qCInfo(Log::voice).noquote() << QStringLiteral("%1 isn't %2: took their voice print back out")
                                        .arg(describe(key), Log::redact(learned.name));
}

// Files the speaker's current print under the name. With recognition off or no print available,
// the name stays in the transcript and the profiles are left as they are.
void SessionVoices::learnVoice(const SpeakerKey &key, const QString &name)
{
    if (!recognizeVoices())
        return;
    const auto print = voicePrint(key);
    if (!print)
        return;
    VoiceProfileStore &profiles = *m_services.profiles;
    // On a rename from one person to another, the sample saved for the first is withdrawn.
    // Changing only the case of a name withdraws nothing.
    if (const auto before = m_savedVoices.constFind(key);
        before != m_savedVoices.constEnd() && !sameName(before->name, name)) {
        profiles.forgetSample(before->name, before->voicePrint);
        qCInfo(Log::voice).noquote() << QStringLiteral("%1 isn't %2: took their voice print back out")
                                            .arg(describe(key), Log::redact(before->name));
    }
    removeVoiceFromOtherNames(*print, name);
    if (const auto clip = m_clipAudio.constFind(key); clip != m_clipAudio.constEnd())
        profiles.saveClip(*clip, name, true, 16000);
    // Remembers name and print together, so that a later rename or rejection can withdraw exactly
    // this sample.
    m_savedVoices.insert(key, NamedVoicePrint{name, *print});
    Q_EMIT savedVoicesChanged();
    qCInfo(Log::voice).noquote()
        << QStringLiteral("saved the voice of %1 as %2").arg(describe(key), Log::redact(name));
}

// One voice should belong to one name: reassign() gets the name that keeps the print and returns
// the names that lost it, which are logged here.
void SessionVoices::removeVoiceFromOtherNames(const Print &print, const QString &name)
{
    const QStringList losers = m_services.profiles->reassign(name, print);
    if (losers.isEmpty())
        return;
    qCInfo(Log::voice).noquote()
        << QStringLiteral("the same voice was also saved as %1: took it out of their saved voices")
               .arg(Log::redact(losers.join(QStringLiteral(", "))));
}

void SessionVoices::handleSavedVoiceDeleted(const QStringList &names)
{
    // Outside a running meeting the transcript keeps its names.
    if (!m_services.meetingRunning())
        return;
    TranscriptStore &store = *m_services.store;
    for (const QString &deleted : names) {
        const auto named = [&](const NamedVoicePrint &entry) { return sameName(entry.name, deleted); };
        // The entries go before any matching below. A leftover learned entry would make
        // addToSavedVoice() skip the speaker, or make unlearnVoice() ask for a sample of a profile
        // that is already deleted.
        QHash<SpeakerKey, NamedVoicePrint> learned = m_learnedVoices;
        learned.removeIf([&](const auto &entry) { return named(entry.value()); });
        setLearnedVoices(std::move(learned));
        QHash<SpeakerKey, NamedVoicePrint> saved = m_savedVoices;
        saved.removeIf([&](const auto &entry) { return named(entry.value()); });
        setSavedVoices(std::move(saved));
        // Each speaker who lost the name is matched again at once, so another saved voice can take
        // its place if it is close enough.
        for (const SpeakerKey &key : store.forgetName(deleted)) {
            qCInfo(Log::voice).noquote() << QStringLiteral("%1: %2's saved voice was deleted, unnamed")
                                                .arg(describe(key), Log::redact(deleted));
            if (const auto print = voicePrint(key))
                matchSavedVoices(key, *print);
        }
    }
}

// ---- corrections ---------------------------------------------------------------------------------

SpeakerCorrection::UndoState SessionVoices::makeUndoState() const
{
    // Must be taken before a correction changes anything. The run is stored with the clusterers so
    // that undo can tell whether they still belong to the labelers in use.
    SpeakerCorrection::UndoState state;
    state.store = m_services.store->snapshot();
    state.profiles = m_services.profiles->profiles();
    state.learned = m_learnedVoices;
    state.saved = m_savedVoices;
    state.labelers = clusterers();
    state.labelerRun = m_voiceLabelerRun;
    return state;
}

// An empty result means that there is no count to show, because recognition is off or the name has
// no profile; it is not the same as zero samples.
std::optional<int> SessionVoices::savedVoiceSampleCount(const QString &name) const
{
    if (!recognizeVoices())
        return std::nullopt;
    const auto person = m_services.profiles->profile(name);
    if (!person)
        return std::nullopt;
    return int(person->embeddings.size());
}

// Applies the request, then records it together with the states before and after. The early
// returns leave the previous correction in place, so it can still be undone.
void SessionVoices::correctSpeaker(const Segment &segment, const SpeakerCorrection::Outcome &request,
                                   bool onlyThisLine)
{
    using Kind = SpeakerCorrection::Outcome::Kind;
    if (!segment.speaker)
        return;
    TranscriptStore &store = *m_services.store;
    const SpeakerKey key{segment.source, *segment.speaker, segment.run};
    SpeakerCorrection correction;
    // Snapshot and line count come before the change: once the speaker is merged away, no lines
    // would be left under this key to count.
    correction.undo = makeUndoState();
    correction.lines = onlyThisLine ? 1 : int(store.segmentsOfSpeaker(key).size());

    switch (request.kind) {
    case Kind::named: {
        const QString name = request.text.trimmed();
        if (name.isEmpty())
            return;
        // For a single line, a speaker of the same source and run who already has the name
        // receives the line. If Speaker 2 is "Anna", naming one line of Speaker 1 "anna" moves it
        // to Speaker 2. Otherwise the line gets a new label, which is then named.
        if (onlyThisLine) {
            std::optional<QString> holder;
            for (auto it = store.speakerNames().constBegin(); it != store.speakerNames().constEnd(); ++it) {
                if (it.key().source == segment.source && it.key().run == segment.run &&
                    sameName(it.value(), name)) {
                    holder = it.key().speaker;
                    break;
                }
            }
            if (holder)
                reassignSpeaker(segment, *holder, true);
            else if (const auto label = splitOffNewSpeaker(segment))
                store.setSpeakerName(segment.source, *label, segment.run, name, false);
        } else {
            // Learning and merging are not called here: they follow from the store's speakerNamed
            // signal, within this call because the connection is direct. That is why the sample
            // count below can already include the new print.
            store.setSpeakerName(segment.source, *segment.speaker, segment.run, name, false);
        }
        correction.outcome = SpeakerCorrection::Outcome::named(name);
        correction.samples = savedVoiceSampleCount(name);
        break;
    }
    case Kind::notThem: {
        // Here the request's text is a speaker label, not a name. The correction shows that
        // speaker's name if there is one, and the label itself otherwise.
        reassignSpeaker(segment, request.text, onlyThisLine);
        const QString shown =
            store.speakerName(segment.source, request.text, segment.run).value_or(request.text);
        correction.outcome = SpeakerCorrection::Outcome::named(shown);
        correction.samples = savedVoiceSampleCount(shown);
        break;
    }
    case Kind::someoneNew:
        if (onlyThisLine) {
            splitOffNewSpeaker(segment);
            correction.outcome = SpeakerCorrection::Outcome::someoneNew();
        } else {
            // Without a name to reject there is nothing to correct, and no correction is recorded.
            const auto rejected = markNotThem(key);
            if (!rejected)
                return;
            correction.outcome = SpeakerCorrection::Outcome::notThem(*rejected);
        }
        break;
    }
    correction.id = QUuid::createUuid();
    // The state after the change is kept as well: undo compares the profiles with it to find what
    // the correction did, and reads the clusterers' next ids from it.
    correction.voices = clusterers();
    correction.profilesAfter = m_services.profiles->profiles();
    setLastCorrection(std::move(correction));
}

// Moves one line, or the whole speaker, to another existing label. Nothing happens when the
// segment has no speaker or already belongs to the target.
void SessionVoices::reassignSpeaker(const Segment &segment, const QString &target, bool onlyThisLine)
{
    if (!segment.speaker || *segment.speaker == target)
        return;
    TranscriptStore &store = *m_services.store;
    const SpeakerKey key{segment.source, *segment.speaker, segment.run};
    const SpeakerKey targetKey{segment.source, target, segment.run};
    VoiceClusterer *voices = clusterer(segment.source, segment.run);
    std::optional<Print> print;
    if (onlyThisLine) {
        store.moveLines({segment.id}, target);
        // A line without a stored print still moves, but the clusterer then learns nothing from
        // it.
        if (const auto it = m_services.linePrints->constFind(segment.id);
            it != m_services.linePrints->constEnd()) {
            print = *it;
            if (voices)
                voices->confirm(*print, target);
        }
    } else {
        // Read before the merge, after which the voice can no longer be looked up under the old
        // label. Anything learned under a name other than the target's is withdrawn first as well.
        print = voicePrint(key);
        if (const auto name = store.speakerNames().constFind(targetKey);
            name != store.speakerNames().constEnd())
            unlearnVoice(key, *name);
        store.mergeSpeaker(segment.source, *segment.speaker, segment.run, target);
        if (voices)
            voices->merge(*segment.speaker, target);
    }
    qCInfo(Log::voice).noquote()
        << QStringLiteral("corrected [%1] Speaker %2 → Speaker %3 (%4; voice print %5)")
               .arg(logTag(segment.source), *segment.speaker, target,
                    onlyThisLine ? QStringLiteral("this line") : QStringLiteral("all lines"),
                    print ? QStringLiteral("learned") : QStringLiteral("not available"));
    // The transcript is corrected in any case; the saved voices follow only when recognition is
    // on, a print exists and the target has a name.
    if (!recognizeVoices() || !print)
        return;
    if (const auto name = store.speakerNames().constFind(targetKey); name != store.speakerNames().constEnd())
        removeVoiceFromOtherNames(*print, *name);
}

std::optional<QString> SessionVoices::splitOffNewSpeaker(const Segment &segment)
{
    if (!segment.speaker)
        return std::nullopt;
    TranscriptStore &store = *m_services.store;
    VoiceClusterer *voices = clusterer(segment.source, segment.run);
    std::optional<Print> print;
    if (const auto it = m_services.linePrints->constFind(segment.id); it != m_services.linePrints->constEnd())
        print = *it;
    // With a clusterer, the new label has to come from it, so that its numbering and the
    // transcript's stay in step. A missing print is passed on as empty. Without a clusterer, as
    // for an earlier run, the store picks the next label.
    const QString label = voices ? voices->split(print) : store.nextSpeakerLabel(segment.source, segment.run);
    store.moveLines({segment.id}, label);
    qCInfo(Log::voice).noquote() << QStringLiteral(
                                        "corrected [%1] Speaker %2 → new Speaker %3 (voice print %4)")
                                        .arg(logTag(segment.source), *segment.speaker, label,
                                             print && voices ? QStringLiteral("learned")
                                                             : QStringLiteral("not available"));
    return label;
}

std::optional<QString> SessionVoices::markNotThem(const SpeakerKey &key)
{
    const auto rejected = m_services.store->rejectName(key);
    if (!rejected)
        return std::nullopt;
    // The speaker's prints leave the rejected person's profile before the new match below, which
    // would otherwise run against profiles still holding this speaker's own sample.
    unlearnVoice(key, QString());
    if (const auto saved = m_savedVoices.constFind(key);
        saved != m_savedVoices.constEnd() && sameName(saved->name, *rejected)) {
        m_services.profiles->forgetSample(saved->name, saved->voicePrint);
        m_savedVoices.remove(key);
        Q_EMIT savedVoicesChanged();
    }
    qCInfo(Log::voice).noquote() << QStringLiteral("%1 isn't %2").arg(describe(key), Log::redact(*rejected));
    if (const auto print = voicePrint(key))
        matchSavedVoices(key, *print);
    return rejected;
}

void SessionVoices::undoLastCorrection()
{
    if (!m_lastCorrection)
        return;
    // A copy, because the next line clears the member it comes from.
    const SpeakerCorrection correction = *m_lastCorrection;
    setLastCorrection(std::nullopt);
    m_services.store->restore(correction.undo.store);
    VoiceProfileStore &profiles = *m_services.profiles;
    // Only what the correction itself changed in the saved voices goes back.
    profiles.replaceAll(correction.revertedProfiles(profiles.profiles()));
    setLearnedVoices(correction.undo.learned);
    setSavedVoices(correction.undo.saved);
    // Clusterers go back only within the same run; after a new run began, the stored ones describe
    // labels that the current labelers do not use.
    if (m_voiceLabelerRun == correction.undo.labelerRun) {
        for (auto it = correction.undo.labelers.constBegin(); it != correction.undo.labelers.constEnd();
             ++it) {
            const auto after = correction.voices.constFind(it.key());
            const auto labeler = m_voiceLabelers.constFind(it.key());
            // A source is restored only if it was present before and after the correction and
            // still has a labeler. The restore gets the next id from both moments.
            if (after == correction.voices.constEnd() || labeler == m_voiceLabelers.constEnd())
                continue;
            (*labeler)->clusterer().restore(it->voices(), it->nextId(), after->nextId());
        }
    }
    qCInfo(Log::voice) << "undid the last speaker correction";
}

void SessionVoices::dismissCorrection(const QUuid &id)
{
    // The id must match, so a late dismissal of an older correction cannot remove a newer one.
    if (m_lastCorrection && m_lastCorrection->id == id)
        setLastCorrection(std::nullopt);
}

QList<VoiceCandidate> SessionVoices::voiceCandidates(const SpeakerKey &key, int limit) const
{
    if (!recognizeVoices())
        return {};
    const TranscriptStore &store = *m_services.store;
    std::optional<QString> current;
    // Lower case on both sides of the comparison below; when the speaker has no name, current
    // stays empty and excludes nobody.
    if (const auto name = store.speakerNames().constFind(key); name != store.speakerNames().constEnd())
        current = name->toLower();
    QList<VoiceCandidate> candidates;
    if (const auto print = voicePrint(key)) {
        for (const auto &row : m_services.profiles->comparisons(*print, store.rejectedNames().value(key))) {
            if (row.distance <= kCandidateDistance && row.name.toLower() != current)
                candidates.append(VoiceCandidate{row.name, row.distance <= kCloseCandidate});
        }
    }
    // A standing suggestion goes to the front, not marked as close, unless the comparison has
    // already listed that name. It is offered even when the speaker has no print.
    if (const auto suggestion = store.speakerSuggestions().constFind(key);
        suggestion != store.speakerSuggestions().constEnd() &&
        std::none_of(candidates.cbegin(), candidates.cend(),
                     [&](const VoiceCandidate &c) { return sameName(c.name, *suggestion); }))
        candidates.prepend(VoiceCandidate{*suggestion, false});
    // The suggestion counts towards the limit. A negative limit becomes 0 and gives an empty list,
    // whereas mid() with a length of -1 would return everything.
    return candidates.mid(0, std::max(limit, 0));
}

} // namespace daloro
