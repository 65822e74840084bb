#pragma once

#include "backend/AccountModel.h"
#include "backend/UserProfile.h"
#include "core/Permissions.h"
#include "core/TaskSet.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace daloro {

class AppSettings;
class ProfileSync;

// The first-run setup sheet: which steps this run shows (the flow), the step on screen, and what
// each step reads and writes. Every field the user sets is written to the settings at once; the
// use step uploads the profile, the voices step stores the account's answer, the audio step asks
// for the permissions. The last step's forward button records the setup version; the sheet's
// presenter closes it once nothing is missing (see flow).
//
// The flow is computed when the sheet comes on screen (start) and again on completion, never in
// between: an account that finishes loading while the sheet is up does not reshape the steps.
//
// Main thread. The settings, the account model, the profile sync and the permissions outlive it.
class SetupModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(daloro::SetupModel::Step step READ step NOTIFY stepChanged)
    Q_PROPERTY(int stepIndex READ stepIndex NOTIFY stepChanged)
    Q_PROPERTY(int stepCount READ stepCount NOTIFY stepChanged)
    Q_PROPERTY(bool isFirstStep READ isFirstStep NOTIFY stepChanged)
    Q_PROPERTY(bool isLastStep READ isLastStep NOTIFY stepChanged)
    // About.
    Q_PROPERTY(QString displayName READ displayName NOTIFY profileChanged)
    Q_PROPERTY(QString userNames READ userNames NOTIFY profileChanged)
    Q_PROPERTY(QString aboutYou READ aboutYou WRITE setAboutYou NOTIFY profileChanged)
    Q_PROPERTY(bool canContinueAbout READ canContinueAbout NOTIFY profileChanged)
    Q_PROPERTY(QString variantsPlaceholder READ variantsPlaceholder NOTIFY languagesChanged)
    Q_PROPERTY(QString variantsCaption READ variantsCaption NOTIFY languagesChanged)
    // Use.
    Q_PROPERTY(QString useCase READ useCase WRITE setUseCase NOTIFY profileChanged)
    Q_PROPERTY(QString workField READ workField WRITE setWorkField NOTIFY profileChanged)
    Q_PROPERTY(QString region READ region WRITE setRegion NOTIFY profileChanged)
    Q_PROPERTY(QString referralSource READ referralSource WRITE setReferralSource NOTIFY profileChanged)
    Q_PROPERTY(bool needsWorkField READ needsWorkField NOTIFY profileChanged)
    Q_PROPERTY(QVariantList useCases READ useCases CONSTANT)
    Q_PROPERTY(QVariantList workFields READ workFields CONSTANT)
    Q_PROPERTY(QVariantList regions READ regions NOTIFY profileChanged)
    Q_PROPERTY(QVariantList referralSources READ referralSources CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
    Q_PROPERTY(bool canSaveProfile READ canSaveProfile NOTIFY canSaveProfileChanged)
    Q_PROPERTY(QString continueTitle READ continueTitle NOTIFY stepChanged)
    // Languages: indexes into `languages`.
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    Q_PROPERTY(int sourceLanguage READ sourceLanguage WRITE setSourceLanguage NOTIFY languagesChanged)
    Q_PROPERTY(int targetLanguage READ targetLanguage WRITE setTargetLanguage NOTIFY languagesChanged)
    // Voices.
    Q_PROPERTY(QUrl privacyUrl READ privacyUrl CONSTANT)
    // Audio.
    Q_PROPERTY(daloro::SetupModel::Permission microphone READ microphone NOTIFY permissionsChanged)
    Q_PROPERTY(bool askedForSystemAudio READ askedForSystemAudio NOTIFY permissionsChanged)
    Q_PROPERTY(bool asking READ asking NOTIFY permissionsChanged)
    // No sound server answers: neither source can be captured, so the rows offer nothing to allow or
    // open (the note under them says what to do) and a request does nothing.
    Q_PROPERTY(bool noSoundServer READ noSoundServer NOTIFY permissionsChanged)
    // One plain line under the audio step's rows: that no sound server answers (as long as none
    // does), else why the sound settings did not open after a click on them; empty otherwise.
    Q_PROPERTY(QString audioNote READ audioNote NOTIFY audioNoteChanged)

public:
    enum class Step { About, Use, Languages, Voices, Audio };
    Q_ENUM(Step)
    // Unavailable: no sound server answers, so nothing can be captured whatever was allowed.
    enum class Permission { Granted, Denied, NotAsked, Unavailable };
    Q_ENUM(Permission)

    // The statuses of the permissions are read here, when the sheet's content is made, and again
    // only after a request of this sheet. `defaultRegion` fills an empty region (two letters or
    // empty).
    SetupModel(AppSettings &settings, AccountModel &account, ProfileSync &profileSync,
               Permissions &permissions, QString defaultRegion = UserProfile::defaultRegion(),
               QObject *parent = nullptr);

    // The steps a run shows. Never set up (0 or less): all five. Version 1: about and use, then
    // voices when the account has not answered. Version 2 or more: only what is missing, about and
    // use without a saved profile, voices without an answer; possibly none.
    [[nodiscard]] static QList<Step> flow(int completedSetup, bool needsProfile, bool answeredVoiceConsent);
    // Whether the sheet is up: someone is signed in and flow() of the current inputs is not empty.
    [[nodiscard]] static bool needed(bool signedIn, int completedSetup, bool needsProfile,
                                     bool answeredVoiceConsent);

    [[nodiscard]] const QList<Step> &steps() const { return m_flow; }
    [[nodiscard]] Step step() const { return m_step; }
    [[nodiscard]] int stepIndex() const { return int(m_flow.indexOf(m_step)); }
    [[nodiscard]] int stepCount() const { return int(m_flow.size()); }
    [[nodiscard]] bool isFirstStep() const { return !m_flow.isEmpty() && m_step == m_flow.first(); }
    [[nodiscard]] bool isLastStep() const { return !m_flow.isEmpty() && m_step == m_flow.last(); }

    [[nodiscard]] QString displayName() const;
    [[nodiscard]] QString userNames() const;
    [[nodiscard]] QString aboutYou() const;
    void setAboutYou(const QString &about);
    [[nodiscard]] bool editedVariants() const { return m_editedVariants; }
    [[nodiscard]] bool canContinueAbout() const;
    [[nodiscard]] QString variantsPlaceholder() const;
    [[nodiscard]] QString variantsCaption() const;

    [[nodiscard]] QString useCase() const;
    void setUseCase(const QString &useCase);
    [[nodiscard]] QString workField() const;
    void setWorkField(const QString &workField);
    [[nodiscard]] QString region() const;
    void setRegion(const QString &region);
    [[nodiscard]] QString referralSource() const;
    // The use is work: the field of work is asked for.
    [[nodiscard]] bool needsWorkField() const;
    void setReferralSource(const QString &source);
    // Choices as {value, text} maps (use cases also {detail, symbol}), each list's empty value
    // first where it has one; the regions offer "Choose…" only while none is chosen.
    [[nodiscard]] QVariantList useCases() const;
    [[nodiscard]] QVariantList workFields() const;
    [[nodiscard]] QVariantList regions() const;
    [[nodiscard]] QVariantList referralSources() const;
    [[nodiscard]] bool saving() const;
    [[nodiscard]] QString saveError() const;
    // A complete profile (a name of more than blanks, a use; a field for work) and no upload running.
    [[nodiscard]] bool canSaveProfile() const;
    // The use step's forward button: "Done" on the last step, else "Continue".
    [[nodiscard]] QString continueTitle() const;

    [[nodiscard]] QVariantList languages() const;
    [[nodiscard]] int sourceLanguage() const;
    void setSourceLanguage(int index);
    [[nodiscard]] int targetLanguage() const;
    void setTargetLanguage(int index);

    [[nodiscard]] QUrl privacyUrl() const;

    [[nodiscard]] Permission microphone() const;
    [[nodiscard]] bool askedForSystemAudio() const { return m_askedForSystemAudio; }
    [[nodiscard]] QString audioNote() const;
    [[nodiscard]] bool asking() const { return m_asking; }
    [[nodiscard]] bool noSoundServer() const;

    // The sheet came on screen: computes the flow, goes to its first step and fills in what the
    // user has not: an empty display name from the session's name (or the first typed variant),
    // the variants from the name unless some were typed, an empty region from the locale.
    Q_INVOKABLE void start();
    // The next step, or, after the last, completion: the setup version becomes 2 and the flow is
    // computed again; what is still missing starts over, and an empty flow lets the sheet close.
    Q_INVOKABLE void advance();
    Q_INVOKABLE void goBack();

    // The name field: writes the name, and the suggested variants while none were typed.
    Q_INVOKABLE void editName(const QString &name);
    // The variants field: from now on the name no longer rewrites them.
    Q_INVOKABLE void editVariants(const QString &variants);
    // Uploads the profile, then moves on, only when the upload succeeded for the account and the
    // run it started in (a late answer after a sign-out or a new run completes nothing).
    Q_INVOKABLE void saveAndAdvance();
    // Stores the voice answer for the signed-in account (also an unchanged one), then moves on.
    Q_INVOKABLE void answerVoices(bool recognise);

    // Permission requests: one at a time, each clearing `asking` when it ends; none while no sound
    // server answers (the meeting audio's would only record that it asked).
    Q_INVOKABLE void allowSystemAudio();
    Q_INVOKABLE void allowMicrophone();
    Q_INVOKABLE void openSoundSettings();
    Q_INVOKABLE void openMicrophoneSettings();

Q_SIGNALS:
    void stepChanged();
    void profileChanged();
    void languagesChanged();
    void savingChanged();
    void saveErrorChanged();
    void canSaveProfileChanged();
    void permissionsChanged();
    void audioNoteChanged();

private:
    void openSettings(AudioSource source);
    void setFlow(QList<Step> flow, Step step);
    void suggestVariants();
    [[nodiscard]] QList<Step> currentFlow() const;
    QCoro::Task<> saveThenAdvance();
    // Sets `asking`; false when a request runs already or no sound server answers.
    bool beginAsking();
    QCoro::Task<> askSystemAudio();
    QCoro::Task<> askMicrophone();

    AppSettings &m_settings;
    AccountModel &m_account;
    ProfileSync &m_profileSync;
    Permissions &m_permissions;
    QString m_defaultRegion;
    QList<Step> m_flow;
    Step m_step = Step::About;
    bool m_editedVariants = false;
    Permission m_microphone;
    bool m_askedForSystemAudio;
    bool m_asking = false;
    // Why the sound settings did not open, after the last click on them.
    QString m_settingsFailure;
    // Counts the runs (start); an upload answers only into the run it started in.
    quint64 m_run = 0;
    mutable QVariantList m_regions;
    TaskSet m_tasks;
};

} // namespace daloro
