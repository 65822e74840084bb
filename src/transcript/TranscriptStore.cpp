/*
 * Holds one meeting as a Qt list model, with finished lines as rows and live text, run state and
 * speaker maps beside them. Live text passes through the aliases of the current run before it is
 * stored, while finished lines are appended as given and later edited in place by id. Speaker
 * names, suggestions and marks are kept apart from the lines and keyed by source, label and run,
 * so a label reused in a later run is a different speaker. beginRun comes before endRun or
 * abandonRun, because it saves the times abandonRun puts back. Mutations store first and emit
 * afterwards.
 */
#include "transcript/TranscriptStore.h"

#include <QRegularExpression>

#include <limits>

namespace daloro {

namespace {

// A recogniser label that reads as a whole number: optional sign, decimal digits, in 64-bit range.
std::optional<qint64> wholeNumber(const QString &label)
{
    // The pattern is stricter than toLongLong, which ignores surrounding whitespace: "+7" gives 7,
    // but " 7" is not a number here. \z also refuses a trailing newline, which $ would let
    // through.
    static const QRegularExpression pattern(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!pattern.match(label).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = label.toLongLong(&ok, 10);
    // Digits alone do not prove the value fits: "9223372036854775808" matches the pattern but is
    // one above the 64-bit maximum, so the conversion fails and the label counts as not numeric.
    if (!ok)
        return std::nullopt;
    return n;
}

} // namespace

// The first meeting gets its id here, so the store is usable without a reset() first. The clock
// must not be null, since reset, beginRun and endRun dereference it; the assertion checks this in
// debug builds only.
TranscriptStore::TranscriptStore(std::shared_ptr<const Clock> clock, QObject *parent)
    : QAbstractListModel(parent)
    , m_clock(std::move(clock))
    , m_meetingId(QUuid::createUuid())
{
    Q_ASSERT(m_clock);
}

// --- list model

int TranscriptStore::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a line and has no children. Returning the size
    // there would make a tree-aware view nest the whole list under each row.
    return parent.isValid() ? 0 : int(m_segments.size());
}

// Absent speakers and notes come back as an invalid QVariant, the same answer as for a bad index
// or an unknown role, so a view cannot tell these cases apart by value.
QVariant TranscriptStore::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_segments.size())
        return {};
    const Segment &s = m_segments.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return s.original;
    case SegmentRole:
        return QVariant::fromValue(s);
    case IdRole:
        return s.id;
    case SourceRole:
        return QVariant::fromValue(s.source);
    case SpeakerRole:
        return s.speaker ? QVariant(*s.speaker) : QVariant();
    case RunRole:
        return s.run;
    case TimestampRole:
        return s.timestamp;
    case TranslationRole:
        return s.shownTranslation();
    case StatusRole:
        return QVariant::fromValue(s.status);
    case NoteRole:
        return s.note ? QVariant(*s.note) : QVariant();
    case ToUserRole:
        return s.toUser;
    case MentionsUserRole:
        return s.mentionsUser;
    case SpeakerUncertainRole:
        return s.speakerUncertain;
    case BookmarkedRole:
        return s.bookmarked;
    default:
        return {};
    }
}

// QML delegates bind to these strings, so renaming one breaks bindings without a compile error. A
// new role needs an entry here, a case in data() and a value in the Role enum.
QHash<int, QByteArray> TranscriptStore::roleNames() const
{
    return {
        {Qt::DisplayRole, "display"},
        {SegmentRole, "segment"},
        {IdRole, "id"},
        {SourceRole, "source"},
        {SpeakerRole, "speaker"},
        {RunRole, "run"},
        {TimestampRole, "timestamp"},
        {TranslationRole, "translation"},
        {StatusRole, "status"},
        {NoteRole, "note"},
        {ToUserRole, "toUser"},
        {MentionsUserRole, "mentionsUser"},
        {SpeakerUncertainRole, "speakerUncertain"},
        {BookmarkedRole, "bookmarked"},
    };
}

// --- whole-property assignments: notify only on change

template<typename T>
void TranscriptStore::assignNotifying(T &member, const std::type_identity_t<T> &value,
                                      void (TranscriptStore::*changed)())
{
    if (member == value)
        return;
    // Stored before the signal, so a receiver that reads the property gets the new value. T is
    // deduced from the member alone, because type_identity_t keeps the value argument out of
    // deduction and lets it convert.
    member = value;
    Q_EMIT(this->*changed)();
}

void TranscriptStore::setMeetingTitle(const std::optional<QString> &title)
{
    assignNotifying(m_meetingTitle, title, &TranscriptStore::meetingTitleChanged);
}

void TranscriptStore::setSessionStart(const std::optional<QDateTime> &value)
{
    assignNotifying(m_sessionStart, value, &TranscriptStore::sessionStartChanged);
}

void TranscriptStore::setSessionEnd(const std::optional<QDateTime> &value)
{
    assignNotifying(m_sessionEnd, value, &TranscriptStore::sessionEndChanged);
}

void TranscriptStore::setRunning(bool running)
{
    assignNotifying(m_isRunning, running, &TranscriptStore::isRunningChanged);
}

// --- life cycle

void TranscriptStore::reset()
{
    // The id changes first, so a receiver connected directly to meetingIdChanged still finds the
    // old meeting's lines and speaker state in the store.
    assignNotifying(m_meetingId, QUuid::createUuid(), &TranscriptStore::meetingIdChanged);
    setMeetingTitle(std::nullopt);

    // The clearing has to sit between beginResetModel and endResetModel: views drop their row
    // indexes and selections there, and would otherwise keep pointing at rows that are gone.
    beginResetModel();
    m_segments.clear();
    endResetModel();
    Q_EMIT segmentsChanged();
    clearLiveLines();

    m_speakerNames.clear();
    Q_EMIT speakerNamesChanged();
    m_recognizedSpeakers.clear();
    Q_EMIT recognizedSpeakersChanged();
    m_speakerSuggestions.clear();
    Q_EMIT speakerSuggestionsChanged();
    m_speakerAliases.clear();
    Q_EMIT speakerAliasesChanged();
    m_rejectedNames.clear();
    Q_EMIT rejectedNamesChanged();
    m_reviewedSpeakers.clear();
    Q_EMIT reviewedSpeakersChanged();

    setSessionStart(m_isRunning ? std::optional<QDateTime>(m_clock->wallTime()) : std::nullopt);
    setSessionEnd(std::nullopt);
    // A run that fails now leaves this new meeting as it is: not started.
    m_startBeforeRun.reset();
    m_endBeforeRun.reset();
}

void TranscriptStore::beginRun()
{
    // Saved before anything below changes them. For a meeting that ran from 10:00 to 10:30, a
    // second run keeps the start and empties the end; if that run is abandoned, 10:30 comes back.
    m_startBeforeRun = m_sessionStart;
    m_endBeforeRun = m_sessionEnd;
    // The counter starts at 0, so the first run is number 1. It is raised before the running flag
    // is set, so a receiver of isRunningChanged already reads the new number.
    ++m_run;
    Q_EMIT runChanged();
    setRunning(true);
    clearLiveLines();
    if (!m_sessionStart)
        setSessionStart(m_clock->wallTime());
    setSessionEnd(std::nullopt);
}

void TranscriptStore::endRun()
{
    setRunning(false);
    clearLiveLines();
    setSessionEnd(m_clock->wallTime());
}

void TranscriptStore::abandonRun()
{
    // Without this check, a call outside a run would overwrite the meeting's start and end with
    // values saved for an earlier run.
    if (!m_isRunning)
        return;
    setRunning(false);
    clearLiveLines();
    setSessionStart(m_startBeforeRun);
    setSessionEnd(m_endBeforeRun);
}

// --- live text

void TranscriptStore::clearLiveLines()
{
    m_live.clear();
    Q_EMIT liveChanged();
}

void TranscriptStore::setLiveText(const QString &text, const std::optional<QString> &speaker,
                                  AudioSource source)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        clearLive(source);
        return;
    }
    std::optional<QString> translation;
    // The insert below replaces the whole LiveLine, so the translation has to be carried over by
    // hand; otherwise it would vanish with each new piece of recognised text.
    if (const auto it = m_live.constFind(source); it != m_live.constEnd())
        translation = it->translation;
    std::optional<QString> label;
    if (speaker)
        label = followAliases(source, *speaker, m_run);
    m_live.insert(source, LiveLine{trimmed, translation, label});
    Q_EMIT liveChanged();
}

void TranscriptStore::setLiveTranslation(const QString &text, AudioSource source)
{
    // A translation can arrive after its line was finished or cleared. It is then dropped, because
    // storing it would create a live line with no text.
    const auto it = m_live.find(source);
    if (it == m_live.end())
        return;
    it->translation = text;
    Q_EMIT liveChanged();
}

void TranscriptStore::clearLive(AudioSource source)
{
    m_live.remove(source);
    Q_EMIT liveChanged();
}

// --- finished lines

void TranscriptStore::append(const Segment &segment)
{
    // The new row's number is the size before the append: with three lines present it is 3.
    // beginInsertRows must be told this before the list grows. The speaker label is stored as it
    // comes, without following aliases as setLiveText does.
    const int row = int(m_segments.size());
    beginInsertRows(QModelIndex(), row, row);
    m_segments.append(segment);
    endInsertRows();
    Q_EMIT segmentsChanged();
}

// A linear search from the oldest line, giving -1 when no line matches. Callers test for a
// negative row before using it as an index.
qsizetype TranscriptStore::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        if (m_segments.at(i).id == id)
            return i;
    }
    return -1;
}

template<typename Edit> void TranscriptStore::editLine(qsizetype row, Role role, Edit &&edit)
{
    edit(m_segments[row]);
    const QModelIndex at = index(int(row));
    // SegmentRole is reported along with the edited field because it returns the whole Segment, so
    // a view reading that role would otherwise show the old one. DisplayRole is left out: the
    // edits made through here do not touch the original text.
    Q_EMIT dataChanged(at, at, {role, SegmentRole});
    Q_EMIT segmentsChanged();
}

template<typename Edit> void TranscriptStore::editLine(const QUuid &id, Role role, Edit &&edit)
{
    if (const qsizetype row = indexOf(id); row >= 0)
        editLine(row, role, std::forward<Edit>(edit));
}

void TranscriptStore::setDraftTranslation(const QUuid &id, const QString &text)
{
    editLine(id, TranslationRole, [&](Segment &s) { s.draftTranslation = text; });
}

void TranscriptStore::applyRefined(const QUuid &id, const RefinedTranslation &refined)
{
    const qsizetype row = indexOf(id);
    if (row < 0)
        return;
    editLine(row, TranslationRole, [&](Segment &s) { s.refinedTranslation = refined.translation; });
    editLine(row, NoteRole, [&](Segment &s) { s.note = refined.note; });
    // A line from the user's own source is never marked as addressed to the user, whatever the
    // refinement says. markMentioned applies the same rule.
    editLine(row, ToUserRole, [&](Segment &s) { s.toUser = refined.toUser && s.source != AudioSource::me; });
    // The status goes last: each edit notifies separately, so a receiver that sees the refined
    // status finds translation, note and toUser already in place.
    editLine(row, StatusRole, [&](Segment &s) { s.status = SegmentStatus::refined(); });
}

void TranscriptStore::markMentioned(const QUuid &id)
{
    const qsizetype row = indexOf(id);
    if (row < 0 || m_segments.at(row).source == AudioSource::me)
        return;
    editLine(row, MentionsUserRole, [&](Segment &s) { s.mentionsUser = true; });
}

void TranscriptStore::setStatus(const QUuid &id, const SegmentStatus &status)
{
    editLine(id, StatusRole, [&](Segment &s) { s.status = status; });
}

void TranscriptStore::toggleBookmark(const QUuid &id)
{
    editLine(id, BookmarkedRole, [&](Segment &s) { s.bookmarked = !s.bookmarked; });
}

std::optional<Segment> TranscriptStore::segment(const QUuid &id) const
{
    const qsizetype row = indexOf(id);
    if (row < 0)
        return std::nullopt;
    return m_segments.at(row);
}

// --- context

QList<ContextPair> TranscriptStore::contextPairs(qsizetype from, qsizetype to, bool keepUntranslated) const
{
    QList<ContextPair> pairs;
    for (qsizetype i = from; i < to; ++i) {
        const Segment &s = m_segments.at(i);
        // The refined text wins over the draft whenever it is present, even if it is empty; the
        // draft is used only when no refinement is stored.
        const QString translation = s.refinedTranslation.value_or(s.draftTranslation.value_or(QString()));
        if (translation.isEmpty() && !keepUntranslated)
            continue;
        // Plain labels: these go to the assistant, never to the screen.
        QString label =
            speakerLabel(s.source, s.speaker, s.run)
                .value_or(s.source == AudioSource::me ? QStringLiteral("Me") : QStringLiteral("Meeting"));
        pairs.append(ContextPair{std::move(label), s.original, translation});
    }
    return pairs;
}

QList<ContextPair> TranscriptStore::contextLines(const QUuid &id, qsizetype limit) const
{
    qsizetype end = indexOf(id);
    if (end < 0)
        end = m_segments.size();
    // Both clamps keep the range valid. With the line at row 5 and a limit of 3, rows 2 to 4 are
    // used; at row 1 the range starts at 0; a negative limit counts as 0 and gives nothing.
    const qsizetype begin = std::max<qsizetype>(0, end - std::max<qsizetype>(0, limit));
    return contextPairs(begin, end, false);
}

QList<ContextPair> TranscriptStore::linesSince(const QDateTime &since) const
{
    QList<ContextPair> pairs;
    // Tests every line instead of stopping at the first match, so the result does not depend on
    // timestamps rising with the row number.
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        if (m_segments.at(i).timestamp >= since)
            pairs.append(contextPairs(i, i + 1, true));
    }
    return pairs;
}

// --- speakers

std::optional<QString> TranscriptStore::speakerName(AudioSource source, const std::optional<QString> &label,
                                                    std::optional<qint64> run) const
{
    if (!label)
        return std::nullopt;
    if (auto name = givenOrSuggestedName(SpeakerKey{source, *label, run.value_or(m_run)}))
        return name;
    return unnamedSpeakerName(*label);
}

QString TranscriptStore::unnamedSpeakerName(const QString &label)
{
    //: A speaker nobody has named yet; the argument is their number
    return tr("Speaker %1").arg(label);
}

std::optional<QString> TranscriptStore::speakerLabel(AudioSource source, const std::optional<QString> &label,
                                                     std::optional<qint64> run) const
{
    if (!label)
        return std::nullopt;
    if (auto name = givenOrSuggestedName(SpeakerKey{source, *label, run.value_or(m_run)}))
        return name;
    return QStringLiteral("Speaker ") + *label;
}

// A name beats a suggestion. A suggestion "Chair" comes back as "Chair?", and the mark exists only
// in this result, not in the stored map, so code that compares suggestions must read the map.
std::optional<QString> TranscriptStore::givenOrSuggestedName(const SpeakerKey &key) const
{
    if (const auto it = m_speakerNames.constFind(key); it != m_speakerNames.constEnd())
        return *it;
    if (const auto it = m_speakerSuggestions.constFind(key); it != m_speakerSuggestions.constEnd())
        return *it + QLatin1Char('?');
    return std::nullopt;
}

QString TranscriptStore::followAliases(AudioSource source, const QString &label, qint64 run) const
{
    QString current = label;
    // Merges can chain: with 3 folded into 2 and 2 into 1, label 3 resolves to 1. Merging back the
    // other way can close a circle, and the visited set is what ends the loop then.
    QSet<QString> visited;
    for (;;) {
        const auto it = m_speakerAliases.constFind(SpeakerKey{source, current, run});
        if (it == m_speakerAliases.constEnd() || visited.contains(current))
            return current;
        visited.insert(current);
        current = *it;
    }
}

// Names from the user and from voice recognition share one map; only the recognition mark tells
// them apart, so the two must be updated together.
bool TranscriptStore::isNamedByUser(const SpeakerKey &key) const
{
    return m_speakerNames.contains(key) && !m_recognizedSpeakers.contains(key);
}

void TranscriptStore::setName(const SpeakerKey &key, const QString &name)
{
    m_speakerNames.insert(key, name);
    Q_EMIT speakerNamesChanged();
}

void TranscriptStore::removeName(const SpeakerKey &key)
{
    m_speakerNames.remove(key);
    Q_EMIT speakerNamesChanged();
}

void TranscriptStore::addRecognized(const SpeakerKey &key)
{
    m_recognizedSpeakers.insert(key);
    Q_EMIT recognizedSpeakersChanged();
}

void TranscriptStore::removeRecognized(const SpeakerKey &key)
{
    m_recognizedSpeakers.remove(key);
    Q_EMIT recognizedSpeakersChanged();
}

void TranscriptStore::removeSuggestion(const SpeakerKey &key)
{
    m_speakerSuggestions.remove(key);
    Q_EMIT speakerSuggestionsChanged();
}

void TranscriptStore::clearSpeakerName(const SpeakerKey &key)
{
    removeName(key);
    removeRecognized(key);
    removeSuggestion(key);
}

// Three outcomes: a blank name removes name, suggestion and mark; a recognised name is stored with
// the mark; a name from the user is stored, loses any mark and is announced. Only the last emits
// speakerNamed.
void TranscriptStore::setSpeakerName(AudioSource source, const QString &label, std::optional<qint64> run,
                                     const QString &name, bool recognized)
{
    const SpeakerKey key{source, label, run.value_or(m_run)};
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        removeName(key);
    else
        setName(key, trimmed);
    removeSuggestion(key);
    if (recognized && !trimmed.isEmpty()) {
        addRecognized(key);
        return;
    }
    removeRecognized(key);
    if (!recognized && !trimmed.isEmpty())
        Q_EMIT speakerNamed(key, trimmed); // last: a receiver may call back into the store
}

void TranscriptStore::setSuggestion(const SpeakerKey &key, const QString &name)
{
    // A suggestion never competes with a name already given, whether by the user or by
    // recognition.
    if (m_speakerNames.contains(key))
        return;
    m_speakerSuggestions.insert(key, name);
    Q_EMIT speakerSuggestionsChanged();
}

std::optional<QString> TranscriptStore::rejectName(const SpeakerKey &key)
{
    std::optional<QString> rejected;
    if (const auto it = m_speakerNames.constFind(key); it != m_speakerNames.constEnd())
        rejected = *it;
    else if (const auto s = m_speakerSuggestions.constFind(key); s != m_speakerSuggestions.constEnd())
        rejected = *s;
    if (!rejected)
        return std::nullopt;
    // Lower case makes a set lookup independent of case, provided the name looked up is lowered
    // too. The set is only a record: setSpeakerName and setSuggestion do not consult it.
    m_rejectedNames[key].insert(rejected->toLower());
    Q_EMIT rejectedNamesChanged();
    clearSpeakerName(key);
    return rejected;
}

void TranscriptStore::markReviewed(const SpeakerKey &key)
{
    m_reviewedSpeakers.insert(key);
    Q_EMIT reviewedSpeakersChanged();
}

QList<SpeakerKey> TranscriptStore::forgetName(const QString &name)
{
    // Keys are collected first and removed afterwards, since removing entries during the walk
    // would invalidate the hash iterators. The returned list holds only speakers that had the
    // name, not those for whom it was merely suggested.
    QList<SpeakerKey> keys;
    for (auto it = m_speakerNames.constBegin(); it != m_speakerNames.constEnd(); ++it) {
        if (it.key().run == m_run && it.value().compare(name, Qt::CaseInsensitive) == 0)
            keys.append(it.key());
    }
    for (const SpeakerKey &key : std::as_const(keys)) {
        removeName(key);
        removeRecognized(key);
    }
    QList<SpeakerKey> suggested;
    for (auto it = m_speakerSuggestions.constBegin(); it != m_speakerSuggestions.constEnd(); ++it) {
        if (it.key().run == m_run && it.value().compare(name, Qt::CaseInsensitive) == 0)
            suggested.append(it.key());
    }
    for (const SpeakerKey &key : std::as_const(suggested))
        removeSuggestion(key);
    return keys;
}

void TranscriptStore::mergeSpeaker(AudioSource source, const QString &from, qint64 run, const QString &into)
{
    if (from == into)
        return;
    const SpeakerKey a{source, from, run};
    const SpeakerKey b{source, into, run};
    // The target's own name wins. Only an unnamed target takes over the name of `from`, along with
    // its recognition mark, so a name from voice recognition does not turn into one given by the
    // user. This must precede clearing `a`, which deletes the name being copied.
    if (!m_speakerNames.contains(b)) {
        if (const auto it = m_speakerNames.constFind(a); it != m_speakerNames.constEnd()) {
            setName(b, *it);
            if (m_recognizedSpeakers.contains(a))
                addRecognized(b);
        }
    }
    clearSpeakerName(a);

    // Moving the lines covers what is already finished; the alias covers what is still to come,
    // since the recogniser may go on using the old label and setLiveText resolves it through this
    // map.
    m_speakerAliases.insert(a, into);
    Q_EMIT speakerAliasesChanged();

    QList<QUuid> ids;
    for (const Segment &s : std::as_const(m_segments)) {
        if (s.source == source && s.run == run && s.speaker == from)
            ids.append(s.id);
    }
    moveLines(ids, into);

    // Live text belongs to the current run, so merging labels of an earlier run must leave it
    // alone even when the label text is the same.
    if (run == m_run) {
        const auto it = m_live.find(source);
        if (it != m_live.end() && it->speaker == from) {
            it->speaker = into;
            Q_EMIT liveChanged();
        }
    }
}

// Ids that match no line are skipped. A moved line also loses its uncertain mark, as its speaker
// is now settled. No alias is added, so later text with the old label stays with the old speaker.
void TranscriptStore::moveLines(const QList<QUuid> &ids, const QString &label)
{
    for (const QUuid &id : ids) {
        const qsizetype row = indexOf(id);
        if (row < 0)
            continue;
        editLine(row, SpeakerRole, [&](Segment &s) { s.speaker = label; });
        editLine(row, SpeakerUncertainRole, [&](Segment &s) { s.speakerUncertain = false; });
    }
}

// Lists labels in order of first appearance among finished lines; a label seen only in live text
// is not included.
QList<QString> TranscriptStore::speakerLabels(AudioSource source, qint64 run) const
{
    QList<QString> labels;
    QSet<QString> seen;
    for (const Segment &s : m_segments) {
        if (s.source != source || s.run != run || !s.speaker || seen.contains(*s.speaker))
            continue;
        seen.insert(*s.speaker);
        labels.append(*s.speaker);
    }
    return labels;
}

QString TranscriptStore::nextSpeakerLabel(AudioSource source, qint64 run) const
{
    QList<QString> candidates = speakerLabels(source, run);
    // Merged labels no longer appear on any moved line but must stay taken. If 4 was merged into 2
    // and the lines show 1 to 3, the next label is 5; handing out 4 again would send its live text
    // to speaker 2.
    for (auto it = m_speakerAliases.constBegin(); it != m_speakerAliases.constEnd(); ++it) {
        if (it.key().source == source && it.key().run == run)
            candidates.append(it.key().speaker);
    }
    std::optional<qint64> largest;
    for (const QString &label : std::as_const(candidates)) {
        if (const auto n = wholeNumber(label); n && (!largest || *n > *largest))
            largest = n;
    }
    // Labels that are not whole numbers are ignored: "1", "3" and "guest" give "4", while "guest"
    // alone gives "1".
    if (!largest)
        return QStringLiteral("1");
    // The largest 64-bit label goes on unsigned, so that it still gives a new, unused label instead
    // of overflowing; every other label (negative ones too) simply counts on.
    if (*largest == std::numeric_limits<qint64>::max())
        return QString::number(quint64(*largest) + 1u);
    return QString::number(*largest + 1);
}

QList<Segment> TranscriptStore::segmentsOfSpeaker(const SpeakerKey &key) const
{
    QList<Segment> lines;
    for (const Segment &s : m_segments) {
        // Comparing an optional with a plain string is false when the optional is empty, so lines
        // without a speaker never match.
        if (s.source == key.source && s.run == key.run && s.speaker == key.speaker)
            lines.append(s);
    }
    return lines;
}

TranscriptStore::SpeakerState TranscriptStore::snapshot() const
{
    SpeakerState state;
    state.names = m_speakerNames;
    state.recognized = m_recognizedSpeakers;
    state.suggestions = m_speakerSuggestions;
    state.aliases = m_speakerAliases;
    state.rejected = m_rejectedNames;
    // Lines are saved by id, not by row, and only with the two fields that speaker edits change;
    // texts, bookmarks and status are outside the snapshot. Reviewed marks are not copied either.
    state.lines.reserve(m_segments.size());
    for (const Segment &s : m_segments)
        state.lines.insert(s.id, SpeakerState::Line{s.speaker, s.speakerUncertain});
    return state;
}

void TranscriptStore::restore(const SpeakerState &state)
{
    assignNotifying(m_speakerNames, state.names, &TranscriptStore::speakerNamesChanged);
    assignNotifying(m_recognizedSpeakers, state.recognized, &TranscriptStore::recognizedSpeakersChanged);
    assignNotifying(m_speakerSuggestions, state.suggestions, &TranscriptStore::speakerSuggestionsChanged);
    assignNotifying(m_speakerAliases, state.aliases, &TranscriptStore::speakerAliasesChanged);
    assignNotifying(m_rejectedNames, state.rejected, &TranscriptStore::rejectedNamesChanged);
    for (qsizetype row = 0; row < m_segments.size(); ++row) {
        const auto it = state.lines.constFind(m_segments.at(row).id);
        // A line added after the snapshot has no saved entry and keeps its present speaker.
        if (it == state.lines.constEnd())
            continue;
        const SpeakerState::Line saved = *it;
        editLine(row, SpeakerRole, [&](Segment &s) { s.speaker = saved.speaker; });
        editLine(row, SpeakerUncertainRole, [&](Segment &s) { s.speakerUncertain = saved.uncertain; });
    }
}

} // namespace daloro
