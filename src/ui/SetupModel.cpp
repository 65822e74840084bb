/*
 * Leads a user through setup: works out which steps are due, moves between them, and keeps the
 * answers in the shared settings as they are given. start() must run first; it builds the flow and
 * fills in blanks. advance() then walks the flow and, at its end, records completion and checks
 * again for anything due. Saving the profile and asking for permissions are coroutines held in
 * m_tasks, and they check that the model still exists when they resume. Changes in the settings,
 * the profile sync and the sound server are passed on as this model's own signals.
 */
#include "ui/SetupModel.h"

#include "auth/AuthStore.h"
#include "backend/ProfileSync.h"
#include "backend/SettingsProfile.h"
#include "backend/UserProfile.h"
#include "core/AppConfig.h"
#include "core/AppSettings.h"
#include "core/MeetingLanguage.h"
#include "core/NameMatching.h"
#include "core/SoundServerStatus.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>

namespace daloro {

namespace {

SetupModel::Permission fromStatus(Permissions::Status status)
{
    switch (status) {
    case Permissions::Status::granted:
        return SetupModel::Permission::Granted;
    case Permissions::Status::denied:
        return SetupModel::Permission::Denied;
    case Permissions::Status::notAsked:
        break;
    }
    return SetupModel::Permission::NotAsked;
}

// Spaces and tabs only: a name of line breaks is still a name the user typed.
QStringView trimmedOfBlanks(QStringView text)
{
    // Narrows the view from both ends without copying: " Mika " gives "Mika", and blanks alone
    // give an empty view. The result points into the caller's text and must not outlive it.
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (!text.isEmpty() && blank(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    return text;
}

int languageIndex(MeetingLanguage language)
{
    const auto all = allMeetingLanguages();
    // The position in allMeetingLanguages(), the same order languages() lists them in, so it
    // serves as the menu's row. A language not in the list would give the list's size, one past
    // the last row.
    return int(std::find(all.begin(), all.end(), language) - all.begin());
}

// An item of a menu (the kit's menus read "text" and "value") or of the use tiles.
QVariantMap choice(const QString &value, const QString &text)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("text"), text}};
}

} // namespace

// The permission states are read once here; afterwards they change only when a request made
// through this model ends.
SetupModel::SetupModel(AppSettings &settings, AccountModel &account, ProfileSync &profileSync,
                       Permissions &permissions, QString defaultRegion, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_account(account)
    , m_profileSync(profileSync)
    , m_permissions(permissions)
    , m_defaultRegion(std::move(defaultRegion))
    , m_microphone(fromStatus(permissions.microphoneStatus()))
    , m_askedForSystemAudio(permissions.systemAudioAsked())
{
    // Each of these settings feeds the profile, so a change can also turn canSaveProfile() on or
    // off; hence the two connections per signal.
    for (const auto signal :
         {&AppSettings::displayNameChanged, &AppSettings::userNamesChanged, &AppSettings::aboutYouChanged,
          &AppSettings::useCaseChanged, &AppSettings::workFieldChanged, &AppSettings::regionChanged,
          &AppSettings::referralSourceChanged}) {
        connect(&settings, signal, this, &SetupModel::profileChanged);
        connect(&settings, signal, this, &SetupModel::canSaveProfileChanged);
    }
    connect(&settings, &AppSettings::sourceLanguageChanged, this, &SetupModel::languagesChanged);
    connect(&settings, &AppSettings::targetLanguageChanged, this, &SetupModel::languagesChanged);
    if (SoundServerStatus *sound = permissions.soundServer()) {
        // A sound server problem changes both the note under the rows and what microphone()
        // reports, so both signals are needed.
        connect(sound, &SoundServerStatus::problemChanged, this, &SetupModel::audioNoteChanged);
        connect(sound, &SoundServerStatus::problemChanged, this, &SetupModel::permissionsChanged);
    }
    connect(&profileSync, &ProfileSync::isSavingChanged, this, &SetupModel::savingChanged);
    connect(&profileSync, &ProfileSync::isSavingChanged, this, &SetupModel::canSaveProfileChanged);
    connect(&profileSync, &ProfileSync::errorChanged, this, &SetupModel::saveErrorChanged);
}

QList<SetupModel::Step> SetupModel::flow(int completedSetup, bool needsProfile, bool answeredVoiceConsent)
{
    // A first run shows all the steps whatever the other two arguments say, so Voices appears even
    // if consent was already answered.
    if (completedSetup <= 0)
        return {Step::About, Step::Use, Step::Languages, Step::Voices, Step::Audio};
    // Past the first run only the gaps are asked for. Level 1 with consent answered gives About
    // and Use; level 2 with a complete profile but no consent answer gives Voices alone; level 2
    // with nothing open gives an empty list, meaning no setup is needed.
    QList<Step> steps;
    if (completedSetup == 1 || needsProfile)
        steps << Step::About << Step::Use;
    if (!answeredVoiceConsent)
        steps << Step::Voices;
    return steps;
}

bool SetupModel::needed(bool signedIn, int completedSetup, bool needsProfile, bool answeredVoiceConsent)
{
    return signedIn && !flow(completedSetup, needsProfile, answeredVoiceConsent).isEmpty();
}

QList<SetupModel::Step> SetupModel::currentFlow() const
{
    return flow(m_settings.completedSetup(), m_account.needsProfile(), m_settings.hasAnsweredVoiceConsent());
}

void SetupModel::setFlow(QList<Step> flow, Step step)
{
    if (flow == m_flow && step == m_step)
        return;
    // The list arrives by value, so callers may pass m_flow itself. Flow and step are both in
    // place before the signal, so a listener never sees a step paired with the old flow.
    m_flow = std::move(flow);
    m_step = step;
    Q_EMIT stepChanged();
}

void SetupModel::start()
{
    // A save still under way from an earlier run compares this number when it ends and then leaves
    // the new run's step alone.
    ++m_run;
    QList<Step> steps = currentFlow();
    // With nothing due the step falls back to About although the flow is empty; advance() then
    // does not find it in the flow and goes straight to completion.
    const Step first = steps.isEmpty() ? Step::About : steps.first();
    setFlow(std::move(steps), first);

    // An empty name is filled from the signed-in session first, else from the first of the name
    // variants already stored. This has to come before the variants below, which are derived from
    // the name.
    if (m_settings.displayName().isEmpty()) {
        if (const auto sessionName = m_account.auth().displayName(); sessionName && !sessionName->isEmpty())
            m_settings.setDisplayName(*sessionName);
        else if (const QStringList typed = parseNameVariants(m_settings.userNames()); !typed.isEmpty())
            m_settings.setDisplayName(typed.first());
    }
    // Stored variants count as the user's own and are not overwritten. Only when there are none
    // are they suggested, and they then follow the name as it is typed.
    m_editedVariants = !m_settings.userNames().isEmpty();
    if (!m_editedVariants)
        suggestVariants();
    if (m_settings.region().isEmpty())
        m_settings.setRegion(m_defaultRegion);
}

void SetupModel::advance()
{
    // indexOf() gives -1 for a step outside the flow, which is treated like the last step. In a
    // flow of About and Use, About (0) moves on to Use, while Use (1) has no successor and falls
    // through to completion.
    const qsizetype at = m_flow.indexOf(m_step);
    if (at >= 0 && at + 1 < m_flow.size()) {
        setFlow(m_flow, m_flow.at(at + 1));
        return;
    }
    // Stored before the flow is worked out again: at level 2 only a missing profile or an
    // unanswered voice consent can still add steps.
    m_settings.setCompletedSetup(2);
    // Nothing missing: the presenter's condition is now false and the sheet goes. Otherwise the
    // run starts over with what turned out to be missing meanwhile.
    QList<Step> missing = currentFlow();
    if (missing.isEmpty())
        return;
    // Taken before the list is moved from on the next line.
    const Step first = missing.first();
    setFlow(std::move(missing), first);
}

void SetupModel::goBack()
{
    const qsizetype at = m_flow.indexOf(m_step);
    // Does nothing on the first step (0) or on a step outside the flow (-1).
    if (at > 0)
        setFlow(m_flow, m_flow.at(at - 1));
}

QString SetupModel::displayName() const
{
    return m_settings.displayName();
}

QString SetupModel::userNames() const
{
    return m_settings.userNames();
}

QString SetupModel::aboutYou() const
{
    return m_settings.aboutYou();
}

void SetupModel::setAboutYou(const QString &about)
{
    m_settings.setAboutYou(about);
}

bool SetupModel::canContinueAbout() const
{
    // The view is used up within this one expression, so it stays valid even if the name is a
    // temporary. A name of spaces and tabs alone does not let the user continue.
    return !trimmedOfBlanks(m_settings.displayName()).isEmpty();
}

QString SetupModel::variantsPlaceholder() const
{
    // An example person, not translated: with Japanese meetings in katakana and in Latin letters.
    if (m_settings.sourceLanguage() == MeetingLanguage::japanese)
        return QStringLiteral("ミカ, Mika");
    return QStringLiteral("Mika");
}

QString SetupModel::variantsCaption() const
{
    if (m_settings.sourceLanguage() == MeetingLanguage::japanese)
        return tr("Comma-separated: katakana, kanji, romaji, nicknames.");
    return tr("Comma-separated: first name, surname, nicknames.");
}

void SetupModel::editName(const QString &name)
{
    m_settings.setDisplayName(name);
    if (!m_editedVariants)
        suggestVariants();
}

void SetupModel::editVariants(const QString &variants)
{
    m_settings.setUserNames(variants);
    // From here on editName() leaves the variants alone, even if the user has emptied the field;
    // the next start() decides afresh.
    m_editedVariants = true;
}

void SetupModel::suggestVariants()
{
    // Writes the setting directly instead of going through editVariants(), which would mark the
    // suggestion as the user's edit and stop it following the name.
    m_settings.setUserNames(
        UserProfile::splitNameVariants(m_settings.displayName()).join(QStringLiteral(", ")));
}

QString SetupModel::useCase() const
{
    return m_settings.useCase();
}

void SetupModel::setUseCase(const QString &useCase)
{
    m_settings.setUseCase(useCase);
}

QString SetupModel::workField() const
{
    return m_settings.workField();
}

void SetupModel::setWorkField(const QString &workField)
{
    m_settings.setWorkField(workField);
}

QString SetupModel::region() const
{
    return m_settings.region();
}

void SetupModel::setRegion(const QString &region)
{
    m_settings.setRegion(region);
}

QString SetupModel::referralSource() const
{
    return m_settings.referralSource();
}

void SetupModel::setReferralSource(const QString &source)
{
    m_settings.setReferralSource(source);
}

QVariantList SetupModel::useCases() const
{
    // Symbols by role, in the kit's set.
    static const QString symbols[] = {QStringLiteral("use-personal"), QStringLiteral("use-student"),
                                      QStringLiteral("use-work")};
    QVariantList list;
    for (const UserProfile::UseCase useCase : UserProfile::allUseCases()) {
        QVariantMap tile = choice(toString(useCase), UserProfile::label(useCase));
        tile.insert(QStringLiteral("detail"), UserProfile::detail(useCase));
        // Indexed by the enum's value, so the symbols above must stay in the enum's order, and a
        // new use case needs its symbol added there.
        tile.insert(QStringLiteral("symbol"), symbols[int(useCase)]);
        list.append(tile);
    }
    return list;
}

QVariantList SetupModel::workFields() const
{
    //: The first entry of the field-of-work menu, while none is chosen
    QVariantList list{choice(QString(), tr("Choose…"))};
    for (const UserProfile::WorkField field : UserProfile::allWorkFields())
        list.append(choice(toString(field), UserProfile::label(field)));
    return list;
}

QVariantList SetupModel::regions() const
{
    // Built on the first call and kept, so the names stay in the language the interface had then.
    // The cache holds only real regions; the "Choose…" entry is put in front of a new list each
    // time it is needed.
    if (m_regions.isEmpty()) {
        for (const UserProfile::RegionChoice &region : UserProfile::regionChoices(uiLocale()))
            m_regions.append(choice(region.code, region.name));
    }
    if (!m_settings.region().isEmpty())
        return m_regions;
    //: The first entry of the region menu, offered only while no region is chosen
    return QVariantList{choice(QString(), tr("Choose…"))} + m_regions;
}

QVariantList SetupModel::referralSources() const
{
    QVariantList list{choice(QString(), tr("Prefer not to say"))};
    for (const UserProfile::ReferralSource source : UserProfile::allReferralSources())
        list.append(choice(toString(source), UserProfile::label(source)));
    return list;
}

bool SetupModel::saving() const
{
    return m_profileSync.isSaving();
}

QString SetupModel::saveError() const
{
    return m_profileSync.errorText();
}

bool SetupModel::needsWorkField() const
{
    return m_settings.useCase() == toString(UserProfile::UseCase::work);
}

bool SetupModel::canSaveProfile() const
{
    // Refusing while a save runs also makes a second press of the button harmless, since
    // saveAndAdvance() asks here first.
    if (!SettingsProfile::read(m_settings).isComplete() || m_profileSync.isSaving())
        return false;
    // The field of work matters only for the work use case: with "work" and no field the answer is
    // false, with another use case an empty field is accepted.
    return !needsWorkField() || !m_settings.workField().isEmpty();
}

QString SetupModel::continueTitle() const
{
    return isLastStep() ? tr("Done") : tr("Continue");
}

void SetupModel::saveAndAdvance()
{
    if (!canSaveProfile())
        return;
    m_tasks.add(saveThenAdvance());
}

QCoro::Task<> SetupModel::saveThenAdvance()
{
    QPointer<SetupModel> self(this);
    // The account and the run are noted before the save, to be compared once it is over: by then
    // the user may have signed out, switched accounts or started setup again.
    const AccountModel::Ticket account = m_account.ticket();
    const quint64 run = m_run;
    auto saving = m_profileSync.save();
    const bool saved = co_await std::move(saving);
    // self is tested first because the other tests read members. In each of these cases the step
    // stays where it is; a failed save is reported through saveError().
    if (!self || !saved || run != m_run || !m_account.isCurrent(account) ||
        !m_account.auth().state().isSignedIn())
        co_return;
    advance();
}

void SetupModel::answerVoices(bool recognise)
{
    // Stored before moving on, because advance() may work out the flow again from the settings.
    m_settings.setRecognizeVoices(recognise);
    advance();
}

QVariantList SetupModel::languages() const
{
    const QLocale locale = uiLocale();
    QVariantList list;
    // Same order as languageIndex() and the two setters, which treat a row number as a position in
    // this list. The namespace is spelled out because the member displayName() would hide the free
    // function.
    for (const MeetingLanguage language : allMeetingLanguages())
        list.append(
            choice(toString(language), capitalizedFirst(daloro::displayName(language, locale), locale)));
    return list;
}

int SetupModel::sourceLanguage() const
{
    return languageIndex(m_settings.sourceLanguage());
}

void SetupModel::setSourceLanguage(int index)
{
    const auto all = allMeetingLanguages();
    // The sign is tested before the conversion to an unsigned type; -1 or a row past the end
    // leaves the setting as it was.
    if (index >= 0 && std::size_t(index) < all.size())
        m_settings.setSourceLanguage(all.at(std::size_t(index)));
}

int SetupModel::targetLanguage() const
{
    return languageIndex(m_settings.targetLanguage());
}

void SetupModel::setTargetLanguage(int index)
{
    const auto all = allMeetingLanguages();
    if (index >= 0 && std::size_t(index) < all.size())
        m_settings.setTargetLanguage(all.at(std::size_t(index)));
}

QUrl SetupModel::privacyUrl() const
{
    return AppConfig::privacyUrl();
}

bool SetupModel::beginAsking()
{
    // One flag serves both permissions, so only one request runs at a time. After a true result
    // the caller must start a task that clears the flag, or no further request could begin.
    if (m_asking || noSoundServer())
        return false;
    m_asking = true;
    Q_EMIT permissionsChanged();
    return true;
}

void SetupModel::allowSystemAudio()
{
    // `asking` is set before the request starts: a desktop that answers at once ends it inside.
    if (beginAsking())
        m_tasks.add(askSystemAudio());
}

void SetupModel::allowMicrophone()
{
    if (beginAsking())
        m_tasks.add(askMicrophone());
}

QCoro::Task<> SetupModel::askSystemAudio()
{
    QPointer<SetupModel> self(this);
    co_await m_permissions.requestSystemAudio();
    if (!self)
        co_return;
    // The state is settled before the signal, so that listeners read the finished result. What is
    // recorded is that the question was asked, not how it was answered.
    m_askedForSystemAudio = true;
    m_asking = false;
    Q_EMIT permissionsChanged();
}

QCoro::Task<> SetupModel::askMicrophone()
{
    QPointer<SetupModel> self(this);
    co_await m_permissions.requestMicrophone();
    if (!self)
        co_return;
    // The status is read afresh after the request, as the value taken at construction is now out
    // of date.
    m_microphone = fromStatus(m_permissions.microphoneStatus());
    m_asking = false;
    Q_EMIT permissionsChanged();
}

bool SetupModel::noSoundServer() const
{
    const SoundServerStatus *sound = m_permissions.soundServer();
    // Without a status object no problem is assumed, so requests are allowed.
    return sound && sound->problem();
}

SetupModel::Permission SetupModel::microphone() const
{
    // The desktop asks nothing of the microphone, but without a sound server it cannot be captured:
    // shown as allowed, it would contradict the note under the rows.
    if (noSoundServer())
        return Permission::Unavailable;
    return m_microphone;
}

QString SetupModel::audioNote() const
{
    // A sound server problem takes precedence over a failure to open the settings. That failure is
    // kept and shows again once the problem is gone.
    if (const SoundServerStatus *sound = m_permissions.soundServer())
        if (const std::optional<QString> problem = sound->problem())
            return *problem;
    return m_settingsFailure;
}

void SetupModel::openSoundSettings()
{
    openSettings(AudioSource::meeting);
}

void SetupModel::openMicrophoneSettings()
{
    openSettings(AudioSource::me);
}

void SetupModel::openSettings(AudioSource source)
{
    // The button stays: what kept the settings from opening is said under the rows.
    QString failure = m_permissions.openSettings(source).value_or(QString());
    if (failure == m_settingsFailure)
        return;
    m_settingsFailure = std::move(failure);
    Q_EMIT audioNoteChanged();
}

} // namespace daloro
