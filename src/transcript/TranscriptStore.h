#pragma once

#include "core/AudioSource.h"
#include "core/Clock.h"
#include "transcript/ContextPair.h"
#include "transcript/LiveLine.h"
#include "transcript/RefinedTranslation.h"
#include "transcript/Segment.h"
#include "transcript/SpeakerKey.h"
#include "transcript/SpeakerState.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace daloro {

// The meeting being listened to now: its finished lines, the live text of each source, its
// identity, title and times, the run counter and the speaker state (names, suggestions,
// recognition marks, rejected names, reviewed marks, aliases of merged labels).
//
// Main thread only; nothing here blocks or fails. Lines are this list model's rows, so views of
// thousands of lines redraw one row per edit (rowsInserted for append, dataChanged with the role of
// the field for an edit, a model reset for a new meeting).
//
// Notifications follow two rules that callers rely on: assigning a whole property (title, id, start,
// end, run, running, or a whole map in restore()) notifies only when the value changes; an edit in
// place (append, one field of one line, one map entry set or removed, a collection cleared inside an
// operation) notifies every time it runs, once per edit, even when it leaves the value as it was.
class TranscriptStore : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QList<daloro::Segment> segments READ segments NOTIFY segmentsChanged)
    Q_PROPERTY(QUuid meetingId READ meetingId NOTIFY meetingIdChanged)
    Q_PROPERTY(qint64 run READ run NOTIFY runChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)

public:
    using SpeakerState = daloro::SpeakerState;

    enum Role {
        SegmentRole = Qt::UserRole + 1, // the whole Segment
        IdRole,
        SourceRole,
        SpeakerRole,
        RunRole,
        TimestampRole,
        TranslationRole, // shownTranslation()
        StatusRole,
        NoteRole,
        ToUserRole,
        MentionsUserRole,
        SpeakerUncertainRole,
        BookmarkedRole,
    };

    // `clock` gives the wall time of a meeting's and a run's start and end (reset, beginRun, endRun).
    explicit TranscriptStore(std::shared_ptr<const Clock> clock, QObject *parent = nullptr);

    // --- list model: one row per finished line; Qt::DisplayRole is the original text
    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // --- properties
    [[nodiscard]] const QList<Segment> &segments() const { return m_segments; }
    [[nodiscard]] const QHash<AudioSource, LiveLine> &live() const { return m_live; }
    [[nodiscard]] std::optional<QDateTime> sessionStart() const { return m_sessionStart; }
    [[nodiscard]] QUuid meetingId() const { return m_meetingId; }
    [[nodiscard]] std::optional<QString> meetingTitle() const { return m_meetingTitle; }
    // Renaming the live meeting and taking the summary's title; notifies only on change.
    void setMeetingTitle(const std::optional<QString> &title);
    [[nodiscard]] std::optional<QDateTime> sessionEnd() const { return m_sessionEnd; }
    [[nodiscard]] qint64 run() const { return m_run; }
    [[nodiscard]] bool isRunning() const { return m_isRunning; }

    [[nodiscard]] const QHash<SpeakerKey, QString> &speakerNames() const { return m_speakerNames; }
    [[nodiscard]] const QSet<SpeakerKey> &recognizedSpeakers() const { return m_recognizedSpeakers; }
    [[nodiscard]] const QHash<SpeakerKey, QString> &speakerSuggestions() const
    {
        return m_speakerSuggestions;
    }
    [[nodiscard]] const QHash<SpeakerKey, QString> &speakerAliases() const { return m_speakerAliases; }
    [[nodiscard]] const QHash<SpeakerKey, QSet<QString>> &rejectedNames() const { return m_rejectedNames; }
    [[nodiscard]] const QSet<SpeakerKey> &reviewedSpeakers() const { return m_reviewedSpeakers; }

    // --- life cycle
    // A new, empty meeting: new id, no title, no lines, live text or speaker state. The run counter
    // and the running flag stay; during a run the new meeting starts now.
    void reset();
    // Listening starts: a new run number, no live text, the meeting's first start kept.
    void beginRun();
    void endRun();
    // A start that never listened: not running, no live text, and the meeting's start and end as
    // they were before beginRun (untouched when no run had begun); the run number stays taken.
    void abandonRun();

    // --- live text
    // Trimmed text for the source's live line (blank text removes it); the speaker label is
    // resolved through the aliases of the current run; an earlier instant translation is kept.
    void setLiveText(const QString &text, const std::optional<QString> &speaker, AudioSource source);
    void setLiveTranslation(const QString &text, AudioSource source);
    void clearLive(AudioSource source);

    // --- finished lines; edits by id act on the first line with that id, or do nothing
    void append(const Segment &segment);
    void setDraftTranslation(const QUuid &id, const QString &text);
    void applyRefined(const QUuid &id, const RefinedTranslation &refined);
    void markMentioned(const QUuid &id);
    void setStatus(const QUuid &id, const SegmentStatus &status);
    void toggleBookmark(const QUuid &id);
    [[nodiscard]] std::optional<Segment> segment(const QUuid &id) const;

    // --- context for the assistant
    // The translated lines among the `limit` lines before the line with `id` (the last `limit`
    // lines of the meeting when no line has it); untranslated ones are dropped, not replaced.
    [[nodiscard]] QList<ContextPair> contextLines(const QUuid &id, qsizetype limit) const;
    // Every line at or after `since`, with an empty translation where there is none.
    [[nodiscard]] QList<ContextPair> linesSince(const QDateTime &since) const;

    // --- speakers; an absent run means the current one
    // The name shown on screen and saved with lines: the name, else the suggestion and "?", else the
    // localised "Speaker N". None without a label.
    [[nodiscard]] std::optional<QString> speakerName(AudioSource source, const std::optional<QString> &label,
                                                     std::optional<qint64> run = std::nullopt) const;
    // The localised name of a speaker nobody has named: "Speaker N" with the recogniser's label.
    // Avatars read their number back from it, so every view builds it here.
    [[nodiscard]] static QString unnamedSpeakerName(const QString &label);
    // As speakerName(), but "Speaker N" unlocalised: for prompts and context lines.
    [[nodiscard]] std::optional<QString> speakerLabel(AudioSource source, const std::optional<QString> &label,
                                                      std::optional<qint64> run = std::nullopt) const;
    // Follows the aliases of merged labels from `label` until none is left or a label repeats.
    [[nodiscard]] QString followAliases(AudioSource source, const QString &label, qint64 run) const;
    [[nodiscard]] bool isNamedByUser(const SpeakerKey &key) const;
    void setSpeakerName(AudioSource source, const QString &label, std::optional<qint64> run,
                        const QString &name, bool recognized);
    void setSuggestion(const SpeakerKey &key, const QString &name);
    // "Not them": records the name (or suggestion) in lower case, unnames the speaker, returns it.
    std::optional<QString> rejectName(const SpeakerKey &key);
    void markReviewed(const SpeakerKey &key);
    // Unnames the current run's speakers with that name (ignoring case) and returns their keys.
    QList<SpeakerKey> forgetName(const QString &name);
    // Folds label `from` into label `into` of the same source and run.
    void mergeSpeaker(AudioSource source, const QString &from, qint64 run, const QString &into);
    void moveLines(const QList<QUuid> &ids, const QString &label);
    [[nodiscard]] QString nextSpeakerLabel(AudioSource source, qint64 run) const;
    [[nodiscard]] QList<QString> speakerLabels(AudioSource source, qint64 run) const;
    [[nodiscard]] QList<Segment> segmentsOfSpeaker(const SpeakerKey &key) const;
    [[nodiscard]] SpeakerState snapshot() const;
    void restore(const SpeakerState &state);

Q_SIGNALS:
    void segmentsChanged();
    void liveChanged();
    void sessionStartChanged();
    void meetingIdChanged();
    void meetingTitleChanged();
    void sessionEndChanged();
    void speakerNamesChanged();
    void recognizedSpeakersChanged();
    void speakerSuggestionsChanged();
    void speakerAliasesChanged();
    void rejectedNamesChanged();
    void reviewedSpeakersChanged();
    void runChanged();
    void isRunningChanged();
    // The user (not voice recognition) named a speaker; emitted as the last step of setSpeakerName,
    // so a receiver may call back into the store. Connect directly where the caller relies on the
    // reaction having run when setSpeakerName returns (the voice side learns the name at once).
    void speakerNamed(const daloro::SpeakerKey &key, const QString &name);

private:
    [[nodiscard]] qsizetype indexOf(const QUuid &id) const;
    // One in-place edit of one line: applies `edit`, then notifies the row and `segments`.
    template<typename Edit> void editLine(qsizetype row, Role role, Edit &&edit);
    // The same edit of the line with `id`; nothing when no line has it.
    template<typename Edit> void editLine(const QUuid &id, Role role, Edit &&edit);
    // Stores `value` in `member` and emits `changed`, only when the value differs.
    template<typename T>
    void assignNotifying(T &member, const std::type_identity_t<T> &value, void (TranscriptStore::*changed)());
    // The name given to `key`, else its suggestion marked with "?"; nothing when it has neither.
    [[nodiscard]] std::optional<QString> givenOrSuggestedName(const SpeakerKey &key) const;
    [[nodiscard]] QList<ContextPair> contextPairs(qsizetype from, qsizetype to, bool keepUntranslated) const;

    void setSessionStart(const std::optional<QDateTime> &value);
    void setSessionEnd(const std::optional<QDateTime> &value);
    void setRunning(bool running);
    void clearLiveLines();
    void setName(const SpeakerKey &key, const QString &name);
    void removeName(const SpeakerKey &key);
    void addRecognized(const SpeakerKey &key);
    void removeRecognized(const SpeakerKey &key);
    void removeSuggestion(const SpeakerKey &key);
    // Drops the given name, the recognition and the suggestion of `key`.
    void clearSpeakerName(const SpeakerKey &key);

    std::shared_ptr<const Clock> m_clock;
    QList<Segment> m_segments;
    QHash<AudioSource, LiveLine> m_live;
    std::optional<QDateTime> m_sessionStart;
    QUuid m_meetingId;
    std::optional<QString> m_meetingTitle;
    std::optional<QDateTime> m_sessionEnd;
    // The meeting's start and end before the current run began, for abandonRun.
    std::optional<QDateTime> m_startBeforeRun;
    std::optional<QDateTime> m_endBeforeRun;
    QHash<SpeakerKey, QString> m_speakerNames;
    QSet<SpeakerKey> m_recognizedSpeakers;
    QHash<SpeakerKey, QString> m_speakerSuggestions;
    QHash<SpeakerKey, QString> m_speakerAliases;
    QHash<SpeakerKey, QSet<QString>> m_rejectedNames;
    QSet<SpeakerKey> m_reviewedSpeakers;
    qint64 m_run = 0;
    bool m_isRunning = false;
};

} // namespace daloro
