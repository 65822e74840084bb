#pragma once

#include "core/AppSettings.h"
#include "session/SessionVoices.h"
#include "session/SpeakerCorrection.h"
#include "session/VoiceCandidate.h"
#include "transcript/Segment.h"
#include "transcript/TranscriptStore.h"
#include "voice/VoiceProfileStore.h"

#include <QColor>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace daloro {

// What the speaker-naming popover of one transcript line shows and does: who the speaker is (the
// title), how many lines they said, the scope (all their lines or just this one), three lists of
// people to pick (saved voices that sound like them, other speakers of the meeting, saved people
// whose name holds the typed text), the name field's Save and at most one action ("Someone new" or
// "Not <name>"). Every choice goes to the session's voice side as one correction, after which
// `applied` is emitted for the popover to close.
//
// The popover is opened by line id: while that line is in the transcript with a speaker the model
// is `open`; once it leaves (a new meeting, another account) `open` turns false and nothing can be
// applied any more. Lists follow the transcript, the saved people and the voices live; "Sounds
// like" is fetched when the popover opens and when those change, never per typed key (the limit
// of three comes before the typed filter, so typing brings no further candidates).
//
// Main thread. The objects it is given outlive it (the popover goes with its window).
class SpeakerNaming : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(daloro::TranscriptStore *store READ store WRITE setStore NOTIFY sourcesChanged)
    Q_PROPERTY(daloro::SessionVoices *voices READ voices WRITE setVoices NOTIFY sourcesChanged)
    Q_PROPERTY(daloro::VoiceProfileStore *profiles READ profiles WRITE setProfiles NOTIFY sourcesChanged)
    Q_PROPERTY(daloro::AppSettings *settings READ settings WRITE setSettings NOTIFY sourcesChanged)
    Q_PROPERTY(QString lineId READ lineId WRITE setLineId NOTIFY sourcesChanged)

    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(bool onlyThisLine READ onlyThisLine WRITE setOnlyThisLine NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool showsScope READ showsScope NOTIFY changed)
    Q_PROPERTY(QString allLinesText READ allLinesText NOTIFY changed)
    // Rows: {name, isClose, highlighted, lightColor, darkColor} for the first and last list,
    // {label, name, unknown, lightColor, darkColor} for the speakers of the meeting.
    Q_PROPERTY(QVariantList soundsLike READ soundsLike NOTIFY changed)
    Q_PROPERTY(QVariantList inMeeting READ inMeeting NOTIFY changed)
    Q_PROPERTY(QVariantList savedPeople READ savedPeople NOTIFY changed)
    Q_PROPERTY(bool hasChoices READ hasChoices NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    // The placeholder's short form, for a field too narrow for the whole of it.
    Q_PROPERTY(QString shortPlaceholder READ shortPlaceholder NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(daloro::SpeakerNaming::Action action READ action NOTIFY changed)
    Q_PROPERTY(QString actionText READ actionText NOTIFY changed)
    Q_PROPERTY(QString actionHelp READ actionHelp NOTIFY changed)

public:
    enum class Action { None, SomeoneNew, NotThem };
    Q_ENUM(Action)

    explicit SpeakerNaming(QObject *parent = nullptr);

    [[nodiscard]] TranscriptStore *store() const { return m_store; }
    [[nodiscard]] SessionVoices *voices() const { return m_voices; }
    [[nodiscard]] VoiceProfileStore *profiles() const { return m_profiles; }
    [[nodiscard]] AppSettings *settings() const { return m_settings; }
    [[nodiscard]] QString lineId() const;
    void setStore(TranscriptStore *store);
    void setVoices(SessionVoices *voices);
    void setProfiles(VoiceProfileStore *profiles);
    void setSettings(AppSettings *settings);
    void setLineId(const QString &id);
    // The locale of "contains" and the time of the first line (tests set one; else the user's).
    void setLocale(const QLocale &locale);

    [[nodiscard]] bool isOpen() const { return m_segment.has_value(); }
    [[nodiscard]] const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    [[nodiscard]] bool onlyThisLine() const { return m_onlyThisLine; }
    void setOnlyThisLine(bool on);
    // The scope every action uses: just this line only when the speaker has more than one.
    [[nodiscard]] bool effectiveOnlyThisLine() const { return m_onlyThisLine && m_lines > 1; }

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] bool showsScope() const { return m_lines >= 2; }
    [[nodiscard]] QString allLinesText() const;
    [[nodiscard]] const QVariantList &soundsLike() const { return m_soundsLike; }
    [[nodiscard]] const QVariantList &inMeeting() const { return m_inMeeting; }
    [[nodiscard]] const QVariantList &savedPeople() const { return m_savedPeople; }
    [[nodiscard]] bool hasChoices() const;
    [[nodiscard]] QString placeholder() const;
    [[nodiscard]] QString shortPlaceholder() const;
    [[nodiscard]] bool canSave() const { return isOpen() && !m_query.trimmed().isEmpty(); }
    [[nodiscard]] Action action() const;
    [[nodiscard]] QString actionText() const;
    [[nodiscard]] QString actionHelp() const;

    // Names the speaker with the typed text (trimmed); nothing while it is blank.
    Q_INVOKABLE void save();
    // A "Sounds like" or "Saved people" row.
    Q_INVOKABLE void chooseName(const QString &name);
    // An "In this meeting" row.
    Q_INVOKABLE void chooseSpeaker(const QString &label);
    // The action button.
    Q_INVOKABLE void act();

Q_SIGNALS:
    void sourcesChanged();
    void changed();
    // A choice went to the session: the popover closes.
    void applied();

private:
    void connectSources();
    void findLine();
    void fetchCandidates();
    void rebuild();
    void apply(const SpeakerCorrection::Outcome &choice, bool onlyThisLine);
    [[nodiscard]] std::optional<SpeakerKey> key() const;
    [[nodiscard]] std::optional<QString> currentName() const;
    [[nodiscard]] std::optional<QString> actionName() const;
    [[nodiscard]] QVariantMap colours(const QString &labelOrName) const;
    [[nodiscard]] QVariantMap nameColours(const QString &name) const;

    QPointer<TranscriptStore> m_store;
    QPointer<SessionVoices> m_voices;
    QPointer<VoiceProfileStore> m_profiles;
    QPointer<AppSettings> m_settings;
    QUuid m_lineId;
    QLocale m_locale;
    // The line while it is in the transcript with a speaker.
    std::optional<Segment> m_segment;
    bool m_scopeSet = false;
    bool m_onlyThisLine = false;
    QString m_query;
    int m_lines = 0;
    QDateTime m_firstHeard;
    QList<VoiceCandidate> m_candidates;
    QVariantList m_soundsLike;
    QVariantList m_inMeeting;
    QVariantList m_savedPeople;
    // The context of the connections to the sources: replaced when a source changes.
    std::unique_ptr<QObject> m_connections;
};

} // namespace daloro
