#include "ui/SpeakerNaming.h"

#include "core/AppSettings.h"
#include "core/LocaleText.h"
#include "core/TimeOfDay.h"
#include "session/SessionVoices.h"
#include "transcript/TranscriptStore.h"
#include "ui/ThemeColor.h"
#include "voice/VoiceProfileStore.h"

#include <algorithm>

namespace daloro {

namespace {

constexpr int kCandidateLimit = 3;

bool sameName(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

QVariantMap colourPair(const ThemeColor &colour)
{
    return {{QStringLiteral("lightColor"), colour.light()}, {QStringLiteral("darkColor"), colour.dark()}};
}

} // namespace

SpeakerNaming::SpeakerNaming(QObject *parent)
    : QObject(parent)
{}

QString SpeakerNaming::lineId() const
{
    return m_lineId.toString(QUuid::WithoutBraces);
}

void SpeakerNaming::setStore(TranscriptStore *store)
{
    if (m_store == store)
        return;
    m_store = store;
    connectSources();
}

void SpeakerNaming::setVoices(SessionVoices *voices)
{
    if (m_voices == voices)
        return;
    m_voices = voices;
    connectSources();
}

void SpeakerNaming::setProfiles(VoiceProfileStore *profiles)
{
    if (m_profiles == profiles)
        return;
    m_profiles = profiles;
    connectSources();
}

void SpeakerNaming::setSettings(AppSettings *settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    connectSources();
}

void SpeakerNaming::setLineId(const QString &id)
{
    const QUuid uuid(id);
    if (m_lineId == uuid)
        return;
    m_lineId = uuid;
    m_scopeSet = false;
    connectSources();
}

void SpeakerNaming::setLocale(const QLocale &locale)
{
    m_locale = locale;
    rebuild();
}

void SpeakerNaming::connectSources()
{
    m_connections = std::make_unique<QObject>();
    QObject *context = m_connections.get();
    // What may move the line, its speaker or the names: find the line again, fetch the candidates
    // again, rebuild the lists.
    const auto refresh = [this] {
        findLine();
        fetchCandidates();
        rebuild();
    };
    if (m_store) {
        for (const auto signal :
             {&TranscriptStore::segmentsChanged, &TranscriptStore::speakerNamesChanged,
              &TranscriptStore::speakerSuggestionsChanged, &TranscriptStore::recognizedSpeakersChanged,
              &TranscriptStore::rejectedNamesChanged, &TranscriptStore::meetingIdChanged})
            connect(m_store, signal, context, refresh);
    }
    if (m_profiles)
        connect(m_profiles, &VoiceProfileStore::profilesChanged, context, refresh);
    if (m_voices) {
        for (const auto signal :
             {&SessionVoices::voiceLabelersChanged, &SessionVoices::clipVoicePrintsChanged,
              &SessionVoices::learnedVoicesChanged, &SessionVoices::savedVoicesChanged})
            connect(m_voices, signal, context, refresh);
    }
    if (m_settings)
        connect(m_settings, &AppSettings::recognizeVoicesChanged, context, refresh);
    Q_EMIT sourcesChanged();
    refresh();
}

void SpeakerNaming::findLine()
{
    const bool wasOpen = isOpen();
    m_segment.reset();
    if (m_store && !m_lineId.isNull()) {
        for (const Segment &segment : m_store->segments()) {
            if (segment.id == m_lineId) {
                if (segment.speaker)
                    m_segment = segment;
                break;
            }
        }
    }
    // The scope starts on "just this line" for a speaker who already has a name; afterwards it is
    // the user's.
    if (m_segment && !m_scopeSet) {
        m_scopeSet = true;
        m_onlyThisLine = m_store->speakerNames().contains(*key());
    }
    if (wasOpen && !m_segment)
        m_candidates.clear();
}

void SpeakerNaming::fetchCandidates()
{
    const auto speaker = key();
    m_candidates =
        speaker && m_voices ? m_voices->voiceCandidates(*speaker, kCandidateLimit) : QList<VoiceCandidate>();
}

std::optional<SpeakerKey> SpeakerNaming::key() const
{
    if (!m_segment || !m_segment->speaker)
        return std::nullopt;
    return SpeakerKey{m_segment->source, *m_segment->speaker, m_segment->run};
}

std::optional<QString> SpeakerNaming::currentName() const
{
    const auto speaker = key();
    if (!speaker || !m_store)
        return std::nullopt;
    const auto found = m_store->speakerNames().constFind(*speaker);
    if (found == m_store->speakerNames().constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QString> SpeakerNaming::actionName() const
{
    if (auto name = currentName())
        return name;
    const auto speaker = key();
    if (!speaker || !m_store)
        return std::nullopt;
    const auto found = m_store->speakerSuggestions().constFind(*speaker);
    if (found == m_store->speakerSuggestions().constEnd())
        return std::nullopt;
    return *found;
}

QVariantMap SpeakerNaming::colours(const QString &labelOrName) const
{
    return colourPair(
        ThemeColor::speakerColor(labelOrName, m_segment ? m_segment->source : AudioSource::meeting));
}

// A name takes the colour of the speaker of this meeting who has it, else a colour of its own.
QVariantMap SpeakerNaming::nameColours(const QString &name) const
{
    const auto speaker = key();
    if (speaker && m_store) {
        for (auto it = m_store->speakerNames().constBegin(); it != m_store->speakerNames().constEnd(); ++it) {
            if (it.key().source == speaker->source && it.key().run == speaker->run && sameName(*it, name))
                return colours(it.key().speaker);
        }
    }
    return colours(name);
}

void SpeakerNaming::rebuild()
{
    m_soundsLike.clear();
    m_inMeeting.clear();
    m_savedPeople.clear();
    m_lines = 0;
    m_firstHeard = {};
    const auto speaker = key();
    if (speaker && m_store) {
        const auto lines = m_store->segmentsOfSpeaker(*speaker);
        m_lines = int(lines.size());
        if (!lines.isEmpty())
            m_firstHeard = lines.first().timestamp;

        const QString typed = m_query.trimmed();
        const LocaleContains query(typed, m_locale);
        QStringList shown;
        for (const VoiceCandidate &candidate : std::as_const(m_candidates)) {
            if (!query.isIn(candidate.name))
                continue;
            QVariantMap row = nameColours(candidate.name);
            row.insert(QStringLiteral("name"), candidate.name);
            row.insert(QStringLiteral("isClose"), candidate.isClose);
            row.insert(QStringLiteral("highlighted"), m_soundsLike.isEmpty() && candidate.isClose);
            m_soundsLike.append(row);
            shown.append(candidate.name);
        }
        const QStringList candidateNames = shown;
        for (const QString &label : m_store->speakerLabels(speaker->source, speaker->run)) {
            if (label == speaker->speaker)
                continue;
            const SpeakerKey other{speaker->source, label, speaker->run};
            const QString name = m_store->speakerName(speaker->source, label, speaker->run).value_or(label);
            if (!query.isIn(name))
                continue;
            const auto stored = m_store->speakerNames().constFind(other);
            const bool named = stored != m_store->speakerNames().constEnd();
            if (named && std::any_of(candidateNames.begin(), candidateNames.end(),
                                     [&](const QString &c) { return sameName(c, *stored); }))
                continue;
            QVariantMap row = colours(label);
            row.insert(QStringLiteral("label"), label);
            row.insert(QStringLiteral("name"), name);
            row.insert(QStringLiteral("unknown"), !named);
            m_inMeeting.append(row);
            shown.append(name);
        }
        if (!typed.isEmpty() && m_profiles) {
            const QString current = currentName().value_or(QString());
            for (const VoiceProfile &person : m_profiles->profiles()) {
                if (!query.isIn(person.name) || sameName(person.name, current) ||
                    std::any_of(shown.begin(), shown.end(),
                                [&](const QString &s) { return sameName(s, person.name); }))
                    continue;
                QVariantMap row = nameColours(person.name);
                row.insert(QStringLiteral("name"), person.name);
                row.insert(QStringLiteral("isClose"), false);
                row.insert(QStringLiteral("highlighted"), false);
                m_savedPeople.append(row);
                shown.append(person.name);
            }
        }
    }
    Q_EMIT changed();
}

void SpeakerNaming::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    rebuild();
}

void SpeakerNaming::setOnlyThisLine(bool on)
{
    m_scopeSet = true;
    if (m_onlyThisLine == on)
        return;
    m_onlyThisLine = on;
    Q_EMIT changed();
}

QString SpeakerNaming::title() const
{
    if (auto name = currentName())
        return *name;
    const auto speaker = key();
    if (!speaker)
        return {};
    //: Title of the popover naming an unnamed speaker, e.g. "Who's Speaker 7?"
    return tr("Who's %1?")
        .arg(
            //: A speaker nobody has named yet; the argument is their number
            tr("Speaker %1").arg(speaker->speaker));
}

QString SpeakerNaming::subtitle() const
{
    if (!isOpen())
        return {};
    QStringList parts;
    if (m_store && m_store->recognizedSpeakers().contains(*key()))
        //: In the speaker-naming popover: this speaker was named from their saved voice
        parts.append(tr("Recognized by voice"));
    //: How many lines a speaker has said in this meeting
    parts.append(tr("%n lines so far", nullptr, m_lines));
    if (m_firstHeard.isValid())
        //: When a speaker first spoke, e.g. "first heard 9:43:27"
        parts.append(tr("first heard %1").arg(timeOfDay(m_firstHeard, m_locale)));
    return parts.join(QStringLiteral(" · "));
}

QString SpeakerNaming::allLinesText() const
{
    //: Scope of a speaker correction: every line of the speaker; the argument is their number
    return tr("All %n lines", nullptr, m_lines);
}

bool SpeakerNaming::hasChoices() const
{
    return !m_soundsLike.isEmpty() || !m_inMeeting.isEmpty() || !m_savedPeople.isEmpty();
}

QString SpeakerNaming::placeholder() const
{
    //: Placeholder of the name field of the speaker-naming popover when it lists people to pick
    return hasChoices() ? tr("Search or type a new name")
                        //: Placeholder of the name field of the speaker-naming popover with no list
                        : tr("Type a name");
}

QString SpeakerNaming::shortPlaceholder() const
{
    //: Short placeholder of the name field of the speaker-naming popover when it lists people to
    //: pick, shown where the longer one does not fit
    return hasChoices() ? tr("Search or type a name") : placeholder();
}

SpeakerNaming::Action SpeakerNaming::action() const
{
    if (!isOpen())
        return Action::None;
    if (effectiveOnlyThisLine())
        return Action::SomeoneNew;
    return actionName() ? Action::NotThem : Action::None;
}

QString SpeakerNaming::actionText() const
{
    switch (action()) {
    case Action::SomeoneNew:
        //: Button of the speaker-naming popover: this line was said by someone not heard before
        return tr("Someone new");
    case Action::NotThem:
        //: Button of the speaker-naming popover: the speaker is not the person named; the name
        return tr("Not %1").arg(*actionName());
    case Action::None:
        break;
    }
    return {};
}

QString SpeakerNaming::actionHelp() const
{
    switch (action()) {
    case Action::SomeoneNew:
        //: Tooltip of "Someone new" in the speaker-naming popover
        return tr("Moves this line to a new speaker. Later lines in this voice follow it.");
    case Action::NotThem:
        //: Tooltip of "Not <name>" in the speaker-naming popover; the name
        return tr("Goes back to a numbered speaker and stops matching this voice to %1.").arg(*actionName());
    case Action::None:
        break;
    }
    return {};
}

void SpeakerNaming::apply(const SpeakerCorrection::Outcome &choice, bool onlyThisLine)
{
    if (!m_segment || !m_voices)
        return;
    const Segment segment = *m_segment;
    m_voices->correctSpeaker(segment, choice, onlyThisLine);
    Q_EMIT applied();
}

void SpeakerNaming::save()
{
    const QString name = m_query.trimmed();
    if (name.isEmpty())
        return;
    apply(SpeakerCorrection::Outcome::named(name), effectiveOnlyThisLine());
}

void SpeakerNaming::chooseName(const QString &name)
{
    apply(SpeakerCorrection::Outcome::named(name), effectiveOnlyThisLine());
}

void SpeakerNaming::chooseSpeaker(const QString &label)
{
    // As a request, notThem carries the label of the speaker the line (or speaker) belongs to.
    apply(SpeakerCorrection::Outcome::notThem(label), effectiveOnlyThisLine());
}

void SpeakerNaming::act()
{
    switch (action()) {
    case Action::SomeoneNew:
        apply(SpeakerCorrection::Outcome::someoneNew(), true);
        break;
    case Action::NotThem:
        apply(SpeakerCorrection::Outcome::someoneNew(), false);
        break;
    case Action::None:
        break;
    }
}

} // namespace daloro
