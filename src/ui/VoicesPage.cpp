#include "ui/VoicesPage.h"

#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/LocaleText.h"
#include "core/OutsideText.h"
#include "core/SafeFile.h"
#include "ui/ThemeColor.h"
#include "voice/VoiceClipPlayer.h"
#include "voice/VoiceProfileStore.h"

#include <QCollator>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>

namespace daloro {

namespace voices {

QList<VoiceProfile> visible(const QList<VoiceProfile> &people, const QString &query, Order order,
                            const QLocale &locale)
{
    const LocaleContains search(query, locale);
    QList<VoiceProfile> shown;
    for (const VoiceProfile &person : people) {
        if (!search.isIn(person.name))
            continue;
        if (order == Order::needsSamples && person.embeddings.size() > 2)
            continue;
        shown.append(person);
    }
    switch (order) {
    case Order::recent:
        std::stable_sort(shown.begin(), shown.end(), [](const VoiceProfile &a, const VoiceProfile &b) {
            return a.updatedAt > b.updatedAt;
        });
        break;
    case Order::alphabetical: {
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(true);
        std::stable_sort(shown.begin(), shown.end(), [&](const VoiceProfile &a, const VoiceProfile &b) {
            return collator.compare(a.name, b.name) < 0;
        });
        break;
    }
    case Order::needsSamples:
        std::stable_sort(shown.begin(), shown.end(), [](const VoiceProfile &a, const VoiceProfile &b) {
            if (a.embeddings.size() != b.embeddings.size())
                return a.embeddings.size() < b.embeddings.size();
            return a.updatedAt > b.updatedAt;
        });
        break;
    }
    return shown;
}

QString rowSubtitle(const VoiceProfile &person, const QDateTime &now, const RelativePast &since)
{
    const int samples = int(person.embeddings.size());
    if (samples == 0)
        //: A saved person with no voice samples
        return VoicesPage::tr("No samples yet");
    const QString ago = since(person.updatedAt, now);
    const QString heard = ago.isEmpty()
                              //: When a saved voice was last heard or updated
                              ? VoicesPage::tr("heard just now")
                              //: When a saved voice was last heard or updated, e.g. "heard 16 hours ago"
                              : VoicesPage::tr("heard %1").arg(ago);
    //: Voice samples saved for a person
    return VoicesPage::tr("%n samples", nullptr, samples) + QStringLiteral(" · ") + heard;
}

QString rowSubtitle(const VoiceProfile &person, const QDateTime &now, const QLocale &locale)
{
    return rowSubtitle(person, now, RelativePast(locale));
}

QString strengthLabel(VoiceStrength strength)
{
    switch (strength) {
    case VoiceStrength::none:
        //: Strength of a saved voice without samples
        return VoicesPage::tr("Needs a sample");
    case VoiceStrength::weak:
        //: Strength of a saved voice with one sample
        return VoicesPage::tr("Weak");
    case VoiceStrength::fair:
        //: Strength of a saved voice with two samples
        return VoicesPage::tr("Fair");
    case VoiceStrength::good:
        //: Strength of a saved voice with three samples
        return VoicesPage::tr("Good");
    case VoiceStrength::strong:
        //: Strength of a saved voice with four samples or more
        return VoicesPage::tr("Strong");
    }
    return {};
}

QString scriptSamples(const QList<VoiceProfile> &people)
{
    QString samples;
    QSet<int> seen;
    for (const VoiceProfile &person : people) {
        for (const char32_t c : person.name.toUcs4()) {
            const auto script = QChar::script(c);
            if (script == QChar::Script_Common || script == QChar::Script_Inherited ||
                script == QChar::Script_Unknown || seen.contains(script))
                continue;
            seen.insert(script);
            samples.append(QString::fromUcs4(&c, 1));
        }
    }
    return samples;
}

} // namespace voices

// ---- the list ----

int VoiceList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant VoiceList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    const VoiceProfile &person = row.person;
    switch (role) {
    case IdRole:
        return VoiceProfile::idText(person.id);
    case Qt::DisplayRole:
    case NameRole:
        return person.name;
    case SubtitleRole:
        return row.subtitle;
    case StrengthRole:
        return int(person.strength());
    case StrengthLabelRole:
        return voices::strengthLabel(person.strength());
    case HasClipRole:
        return row.hasClip;
    case PlayingRole:
        return m_playing == person.id;
    case PlayHelpRole:
        return row.hasClip
                   //: Tooltip of the play button of a saved voice; the person's name
                   ? VoicesPage::tr("Play %1's voice").arg(person.name)
                   //: Tooltip of the play button of a saved voice without a recording; the name
                   : VoicesPage::tr("No recording yet. One is kept the next time %1 is named in a meeting.")
                         .arg(person.name);
    case LightColorRole:
        return ThemeColor::speakerColor(person.name, AudioSource::meeting).light();
    case DarkColorRole:
        return ThemeColor::speakerColor(person.name, AudioSource::meeting).dark();
    default:
        return {};
    }
}

QHash<int, QByteArray> VoiceList::roleNames() const
{
    return {{IdRole, "personId"},
            {NameRole, "name"},
            {SubtitleRole, "subtitle"},
            {StrengthRole, "strength"},
            {StrengthLabelRole, "strengthLabel"},
            {HasClipRole, "hasClip"},
            {PlayingRole, "playing"},
            {PlayHelpRole, "playHelp"},
            {LightColorRole, "lightColor"},
            {DarkColorRole, "darkColor"}};
}

void VoiceList::setRows(QList<Row> rows)
{
    const bool sameIds = rows.size() == m_rows.size() &&
                         std::equal(rows.begin(), rows.end(), m_rows.begin(),
                                    [](const Row &a, const Row &b) { return a.person.id == b.person.id; });
    if (!sameIds) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const bool same = rows[i].person == m_rows[i].person && rows[i].subtitle == m_rows[i].subtitle &&
                          rows[i].hasClip == m_rows[i].hasClip;
        m_rows[i] = std::move(rows[i]);
        if (!same)
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
}

void VoiceList::setPlaying(const std::optional<QUuid> &id)
{
    const auto old = m_playing;
    m_playing = id;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].person.id == old || m_rows[i].person.id == id)
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {PlayingRole});
    }
}

// ---- the page ----

VoicesPage::VoicesPage(AppSettings *settings, VoiceProfileStore *profiles, std::shared_ptr<ClipOutput> output,
                       std::shared_ptr<const Clock> clock, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_profiles(profiles)
    , m_clock(clock)
    , m_player(std::make_unique<VoiceClipPlayer>(std::move(output), clock))
    , m_list(std::make_unique<VoiceList>())
    , m_heard(std::make_unique<RelativePast>(m_locale))
{
    connect(m_player.get(), &VoiceClipPlayer::playingChanged, this, [this] {
        m_list->setPlaying(m_player->playing());
        Q_EMIT playingChanged();
    });
    if (m_settings) {
        connect(m_settings, &AppSettings::recognizeVoicesChanged, this, [this] {
            Q_EMIT recognizeVoicesChanged();
            findPair();
        });
    }
    if (m_profiles) {
        connect(m_profiles, &VoiceProfileStore::profilesChanged, this, [this] {
            Q_EMIT peopleChanged();
            findPair();
            rebuild();
        });
        connect(m_profiles, &VoiceProfileStore::clipsChangedChanged, this, [this] {
            readClips();
            rebuild();
        });
        // Another account's voices: nothing of the last one goes on playing.
        connect(m_profiles, &VoiceProfileStore::filePathChanged, this, &VoicesPage::stopPlayback);
        connect(m_profiles, &VoiceProfileStore::unsavedChanged, this, &VoicesPage::unsavedChanged);
    }
    readClips();
    findPairAway();
    rebuild();
}

VoicesPage::~VoicesPage() = default;

void VoicesPage::setLocale(const QLocale &locale)
{
    m_locale = locale;
    m_heard = std::make_unique<RelativePast>(m_locale);
    rebuild();
}

bool VoicesPage::recognizeVoices() const
{
    return m_settings && m_settings->recognizeVoices();
}

void VoicesPage::setRecognizeVoices(bool on)
{
    if (m_settings)
        m_settings->setRecognizeVoices(on);
}

int VoicesPage::peopleCount() const
{
    return m_profiles ? int(m_profiles->profiles().size()) : 0;
}

QString VoicesPage::subtitle() const
{
    if (!hasPeople())
        //: Under Voices in Settings when no voice is saved
        return tr("Name a speaker in a transcript to save their voice.");
    //: Under Voices in Settings; the number of people with a saved voice
    return tr("%n people. More samples means fewer mix-ups.", nullptr, peopleCount());
}

void VoicesPage::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    rebuild();
}

void VoicesPage::setOrder(Order order)
{
    if (m_order == order)
        return;
    m_order = order;
    Q_EMIT orderChanged();
    rebuild();
}

QString VoicesPage::noResultsText() const
{
    if (m_order == Order::NeedsSamples && m_query.isEmpty())
        //: The Voices list in the "Needs samples" order when everyone has three samples or more
        return tr("Everyone has enough samples.");
    //: The Voices list when no name holds the search text; the text as typed
    return tr("No one matches “%1”.").arg(m_query);
}

void VoicesPage::readClips()
{
    m_clips.clear();
    const auto folder = m_profiles ? m_profiles->clipsFolder() : std::nullopt;
    if (!folder)
        return;
    const auto names = SafeFile::list(*folder);
    if (!names.ok())
        return;
    for (const QString &name : *names) {
        if (name.endsWith(QLatin1String(".wav")))
            m_clips.insert(name.chopped(4));
    }
}

void VoicesPage::findPairAway()
{
    if (!m_profiles)
        return;
    auto promise = std::make_shared<QPromise<Found>>();
    m_pairSearch = std::make_unique<QFutureWatcher<Found>>();
    connect(m_pairSearch.get(), &QFutureWatcherBase::finished, this, [this] {
        QFutureWatcher<Found> *done = m_pairSearch.release();
        done->deleteLater();
        const Found found = done->future().resultCount() > 0 ? done->result() : Found();
        showPair(found.pairs);
        setFontSamples(found.fontSamples);
    });
    m_pairSearch->setFuture(promise->future());
    // The worker reads its own copy of the people; the page may be gone when it ends.
    QThreadPool::globalInstance()->start(
        [promise, people = m_profiles->profiles(), family = m_profiles->family(), pairs = recognizeVoices()] {
            promise->start();
            promise->addResult(Found{pairs ? VoiceProfileStore::soundAlikePairs(people, family) : Pairs(),
                                     voices::scriptSamples(people)});
            promise->finish();
        });
}

void VoicesPage::findPair()
{
    m_pairSearch.reset();
    showPair(recognizeVoices() && m_profiles ? m_profiles->soundAlikePairs() : Pairs());
    setFontSamples(m_profiles ? voices::scriptSamples(m_profiles->profiles()) : QString());
}

void VoicesPage::setFontSamples(const QString &samples)
{
    if (m_fontSamples == samples)
        return;
    m_fontSamples = samples;
    Q_EMIT fontSamplesChanged();
}

void VoicesPage::showPair(const Pairs &pairs)
{
    const bool had = m_pair.has_value();
    m_pair.reset();
    if (!pairs.isEmpty()) {
        const auto &pair = pairs.first();
        // The one with more samples leads; equal counts keep the store's first.
        if (pair.first.embeddings.size() < pair.second.embeddings.size())
            m_pair.emplace(pair.second, pair.first);
        else
            m_pair.emplace(pair.first, pair.second);
    }
    if (had || m_pair)
        Q_EMIT bannerChanged();
}

void VoicesPage::rebuild()
{
    const auto order = m_order == Order::Recent         ? voices::Order::recent
                       : m_order == Order::Alphabetical ? voices::Order::alphabetical
                                                        : voices::Order::needsSamples;
    const QList<VoiceProfile> people = m_profiles ? m_profiles->profiles() : QList<VoiceProfile>();
    const QDateTime now = m_clock->wallTime();
    QList<VoiceList::Row> rows;
    for (VoiceProfile &person : voices::visible(people, m_query, order, m_locale)) {
        VoiceList::Row row;
        row.subtitle = voices::rowSubtitle(person, now, *m_heard);
        row.hasClip = m_clips.contains(VoiceProfile::idText(person.id));
        row.person = std::move(person);
        rows.append(std::move(row));
    }
    m_list->setRows(std::move(rows));
    Q_EMIT listChanged();
}

const VoiceProfile &VoicesPage::lead() const
{
    return m_pair->first;
}

const VoiceProfile &VoicesPage::partner() const
{
    return m_pair->second;
}

QString VoicesPage::bannerTitle() const
{
    if (!m_pair)
        return {};
    //: Two saved voices that are probably one person
    return tr("%1 and %2 sound alike").arg(lead().name, partner().name);
}

QString VoicesPage::bannerDetail() const
{
    if (!m_pair)
        return {};
    const int samples =
        int(std::min(lead().embeddings.size() + partner().embeddings.size(), VoiceProfile::kMaxSamples));
    //: Under two saved voices that sound alike; the samples kept after merging
    return tr("Same person? Merging keeps %n samples under one name.", nullptr, samples);
}

QString VoicesPage::leadName() const
{
    return m_pair ? lead().name : QString();
}

QString VoicesPage::partnerName() const
{
    return m_pair ? partner().name : QString();
}

void VoicesPage::mergePair(bool keepLead)
{
    if (!m_pair || !m_profiles)
        return;
    const auto [from, into] =
        keepLead ? std::pair(partner().id, lead().id) : std::pair(lead().id, partner().id);
    m_profiles->merge(from, into);
}

void VoicesPage::keepBoth()
{
    if (m_pair && m_profiles)
        m_profiles->keepApart(lead().id, partner().id);
}

QString VoicesPage::addHint(const QString &name) const
{
    if (const auto found = m_profiles ? m_profiles->profile(name) : std::nullopt;
        found && !name.trimmed().isEmpty())
        //: Under the name field of "Add a person" when the name is taken; the saved name
        return tr("%1 is already saved.").arg(found->name);
    //: Under the name field of "Add a person"
    return tr("You can pick them by name right away. Naming them in a meeting saves their voice.");
}

bool VoicesPage::canAdd(const QString &name) const
{
    return m_profiles && !name.trimmed().isEmpty() && !m_profiles->profile(name);
}

bool VoicesPage::add(const QString &name)
{
    return m_profiles && m_profiles->addPerson(name).has_value();
}

QString VoicesPage::renameCaption(const QString &id, const QString &name) const
{
    if (!m_profiles || name.trimmed().isEmpty())
        return {};
    const auto other = m_profiles->profile(name, QUuid(id));
    if (!other)
        return {};
    //: In "Rename" when another saved person has the name; their saved name
    return tr("%1 already has a saved voice. Saving merges them into one person.").arg(other->name);
}

QString VoicesPage::renameButton(const QString &id, const QString &name) const
{
    const bool merges = !renameCaption(id, name).isEmpty();
    //: Default button of "Rename" when the name belongs to another saved person
    return merges ? tr("Merge")
                  //: Default button of "Rename"
                  : tr("Save");
}

bool VoicesPage::canRename(const QString &name) const
{
    return !name.trimmed().isEmpty();
}

void VoicesPage::rename(const QString &id, const QString &name)
{
    if (m_profiles)
        m_profiles->rename(QUuid(id), name);
}

QVariantList VoicesPage::mergeTargets(const QString &id) const
{
    QVariantList targets;
    if (!m_profiles)
        return targets;
    const QUuid self(id);
    for (const VoiceProfile &person : m_profiles->profiles()) {
        if (person.id != self)
            targets.append(QVariantMap{{QStringLiteral("id"), VoiceProfile::idText(person.id)},
                                       {QStringLiteral("name"), person.name}});
    }
    return targets;
}

void VoicesPage::merge(const QString &id, const QString &into)
{
    if (m_profiles)
        m_profiles->merge(QUuid(id), QUuid(into));
}

std::optional<VoiceProfile> VoicesPage::person(const QString &id) const
{
    if (!m_profiles)
        return std::nullopt;
    const QUuid uuid(id);
    for (const VoiceProfile &p : m_profiles->profiles())
        if (p.id == uuid)
            return p;
    return std::nullopt;
}

bool VoicesPage::forget(const QString &id)
{
    const auto who = person(id);
    if (!who)
        return true;
    if (m_player->playing() == who->id)
        m_player->stop();
    QString why;
    if (m_profiles->forget(who->id, &why))
        return true;
    //: Alert when a saved person's voice prints could not be removed from the saved voices (their
    //: clip was deleted); the person's name, then the system's reason, such as “No space left on
    //: device”
    setForgetError(tr("Couldn't remove the voice prints of %1: %2. Their voice clip is deleted.")
                       .arg(who->name, plainOutsideText(why)));
    return false;
}

bool VoicesPage::forgetAll()
{
    m_player->stop();
    QString why;
    if (!m_profiles || m_profiles->forgetAll(&why))
        return true;
    //: Alert when the saved voice prints could not be removed (the clips were deleted); the
    //: system's reason, such as “No space left on device”
    setForgetError(tr("Couldn't remove the saved voice prints: %1. The voice clips are deleted.")
                       .arg(plainOutsideText(why)));
    return false;
}

QString VoicesPage::unsavedNote() const
{
    if (!m_profiles || !m_profiles->unsaved())
        return {};
    //: Line on the Voices page while changes to the saved voices could not be written to disk; the
    //: argument is the system's reason, such as “No space left on device”
    return tr("Couldn't save your voices: %1.").arg(plainOutsideText(m_profiles->unsavedReason()));
}

void VoicesPage::clearForgetError()
{
    setForgetError(QString());
}

void VoicesPage::setForgetError(const QString &text)
{
    if (m_forgetError == text)
        return;
    m_forgetError = text;
    Q_EMIT forgetErrorChanged();
}

QString VoicesPage::playingId() const
{
    const auto &playing = m_player->playing();
    return playing ? VoiceProfile::idText(*playing) : QString();
}

void VoicesPage::togglePlay(const QString &id)
{
    const auto who = person(id);
    if (!who)
        return;
    const auto path = m_profiles->existingClipPath(who->id);
    if (!path)
        return;
    m_player->toggle(*path, who->id);
}

void VoicesPage::stopPlayback()
{
    m_player->stop();
}

} // namespace daloro
