// The first-run setup's model: the flow per setup version, profile and voice answer; what the sheet
// fills in when it comes up; moving through the steps and completing; the profile's upload against
// the local backend; the permission rows through fake permissions.
#include "SetupTestSupport.h"

#include <QMetaEnum>
#include <QSignalSpy>

using namespace daloro;
using namespace daloro::test;
using SetupStep = SetupModel::Step;
using Permission = SetupModel::Permission;
using Behaviour = daloro::emu::Behaviour;

namespace {

// "About, Use" for reading failures.
std::string names(const QList<SetupStep> &steps)
{
    const QMetaEnum meta = QMetaEnum::fromType<SetupStep>();
    QStringList out;
    for (const SetupStep step : steps)
        out.append(QString::fromLatin1(meta.valueToKey(int(step))));
    return out.join(QStringLiteral(", ")).toStdString();
}

const QList<SetupStep> kAll{SetupStep::About, SetupStep::Use, SetupStep::Languages, SetupStep::Voices,
                            SetupStep::Audio};
const QList<SetupStep> kProfile{SetupStep::About, SetupStep::Use};

} // namespace

TEST(SetupFlow, StepsPerVersionProfileAndVoiceAnswer)
{
    struct Case
    {
        int completed;
        bool needsProfile;
        bool answered;
        QList<SetupStep> steps;
    };
    const Case cases[] = {
        // Never set up (a negative version too): everything, whatever is known.
        {0, false, true, kAll},
        {0, true, false, kAll},
        {-3, false, true, kAll},
        // Version 1, read but never written: the profile steps, voices when unanswered.
        {1, false, true, kProfile},
        {1, false, false, {SetupStep::About, SetupStep::Use, SetupStep::Voices}},
        // Version 2 and later: only what is missing.
        {2, false, true, {}},
        {2, true, true, kProfile},
        {2, false, false, {SetupStep::Voices}},
        {2, true, false, {SetupStep::About, SetupStep::Use, SetupStep::Voices}},
        {7, false, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.completed << " profile " << c.needsProfile << " answered " << c.answered);
        EXPECT_EQ(names(SetupModel::flow(c.completed, c.needsProfile, c.answered)), names(c.steps));
        EXPECT_EQ(SetupModel::needed(true, c.completed, c.needsProfile, c.answered), !c.steps.isEmpty());
        EXPECT_FALSE(SetupModel::needed(false, c.completed, c.needsProfile, c.answered));
    }
}

// What the sheet fills in as it comes up: an empty name from the first typed variant, variants from
// a name of two words or more unless some were typed, an empty region from the locale's. Nothing the
// user typed is replaced, blanks included.
TEST_F(SetupTest, StartFillsInOnlyWhatIsEmpty)
{
    struct Case
    {
        QString name;
        QString variants;
        QString region;
        QString localeRegion;
        QString expectedName;
        QString expectedVariants;
        QString expectedRegion;
    };
    const Case cases[] = {
        {"", "", "", "DE", "", "", "DE"},
        {"Ann Lee", "", "", "", "Ann Lee", "Ann, Lee", ""},
        {"Ann", "", "GB", "DE", "Ann", "", "GB"},
        {"", "Annie, A.", "", "JP", "Annie", "Annie, A.", "JP"},
        {"  ", "", "", "DE", "  ", "", "DE"},
        {"山田 太郎", "", "", "JP", "山田 太郎", "山田, 太郎", "JP"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " / " + c.variants.toStdString());
        appSettings->setDisplayName(c.name);
        appSettings->setUserNames(c.variants);
        appSettings->setRegion(c.region);
        SetupModel &s = makeSetup(c.localeRegion);
        s.start();
        EXPECT_EQ(appSettings->displayName(), c.expectedName);
        EXPECT_EQ(appSettings->userNames(), c.expectedVariants);
        EXPECT_EQ(appSettings->region(), c.expectedRegion);
        EXPECT_EQ(s.editedVariants(), !c.variants.isEmpty());
    }
}

// A sign-in that carries a name (Google's) gives the empty name field that name, and its variants.
TEST_F(SetupTest, StartTakesTheSessionsName)
{
    store->signOutLocally();
    store->signInWithGoogle();
    ASSERT_FALSE(openedUrls.isEmpty());
    await(store->handleUrl(emulator.completeExternalSignIn(
        openedUrls.last(), QStringLiteral("yui@example.com"), QStringLiteral("Yui Tanaka"))));
    ASSERT_TRUE(store->state().isSignedIn());
    makeSetup().start();
    EXPECT_EQ(appSettings->displayName(), QStringLiteral("Yui Tanaka"));
    EXPECT_EQ(appSettings->userNames(), QStringLiteral("Yui, Tanaka"));
}

// The name rewrites the variants until the user edits them; a variant typed before the sheet came
// up is never rewritten.
TEST_F(SetupTest, VariantsFollowTheNameUntilEdited)
{
    SetupModel &s = makeSetup();
    s.start();
    s.editName(QStringLiteral("Ann Lee"));
    EXPECT_EQ(appSettings->userNames(), QStringLiteral("Ann, Lee"));
    s.editName(QStringLiteral("Ann"));
    EXPECT_EQ(appSettings->userNames(), QString());
    EXPECT_TRUE(s.canContinueAbout());
    s.editName(QStringLiteral(" \t"));
    EXPECT_FALSE(s.canContinueAbout());

    s.editVariants(QStringLiteral("アン"));
    s.editName(QStringLiteral("Ann Marie Lee"));
    EXPECT_EQ(appSettings->userNames(), QStringLiteral("アン"));

    makeSetup().start();
    setup->editName(QStringLiteral("Bo Diaz"));
    EXPECT_EQ(appSettings->userNames(), QStringLiteral("アン")) << "typed before the sheet came up";
}

TEST_F(SetupTest, ForwardBackAndCompletionOfAFirstRun)
{
    SetupModel &s = makeSetup();
    s.start();
    EXPECT_EQ(names(s.steps()), names(kAll));
    EXPECT_TRUE(s.isFirstStep());
    s.goBack();
    EXPECT_EQ(s.step(), SetupStep::About);

    for (const SetupStep expected :
         {SetupStep::Use, SetupStep::Languages, SetupStep::Voices, SetupStep::Audio}) {
        s.advance();
        EXPECT_EQ(s.step(), expected);
    }
    EXPECT_TRUE(s.isLastStep());
    s.goBack();
    EXPECT_EQ(s.step(), SetupStep::Voices);
    s.advance();
    EXPECT_EQ(appSettings->completedSetup(), 0);

    // Done with nothing missing: version 2, and the presenter's condition turns false once the
    // profile and the voice answer are there.
    serverProfile(true);
    appSettings->setRecognizeVoices(false);
    s.advance();
    EXPECT_EQ(appSettings->completedSetup(), 2);
    EXPECT_FALSE(sheetNeeded());
}

// A run whose flow was computed before the account loaded: the step on screen stays, and completion
// starts over with what turned out to be missing.
TEST_F(SetupTest, CompletionStartsOverWithWhatIsStillMissing)
{
    appSettings->setCompletedSetup(2);
    SetupModel &s = makeSetup();
    s.start();
    ASSERT_EQ(names(s.steps()), names({SetupStep::Voices}));
    EXPECT_TRUE(s.isFirstStep());
    EXPECT_TRUE(s.isLastStep());

    serverProfile(false);
    ASSERT_TRUE(model->needsProfile());
    EXPECT_EQ(names(s.steps()), names({SetupStep::Voices})) << "not reshaped while shown";

    s.answerVoices(true);
    EXPECT_TRUE(appSettings->recognizeVoices());
    EXPECT_EQ(names(s.steps()), names(kProfile));
    EXPECT_EQ(s.step(), SetupStep::About);
    EXPECT_TRUE(sheetNeeded());
}

// A voices-only run: "Not Now" stores "no" for the account (also when it was "no" already), which
// is what the presenter waits for to close the sheet.
TEST_F(SetupTest, NotNowOnAVoicesOnlyRunLetsTheSheetClose)
{
    appSettings->setCompletedSetup(2);
    serverProfile(true);
    ASSERT_TRUE(sheetNeeded());
    QSignalSpy answered(appSettings.get(), &AppSettings::hasAnsweredVoiceConsentChanged);
    SetupModel &s = makeSetup();
    s.start();
    s.answerVoices(false);
    EXPECT_EQ(answered.count(), 1);
    EXPECT_FALSE(sheetNeeded());
    EXPECT_TRUE(appStore->contains(QStringLiteral("recognizeVoicesConsented.") + annId));
}

// The use step's button: a complete profile (a field of work for work), and no upload running.
TEST_F(SetupTest, SavingNeedsACompleteProfile)
{
    struct Case
    {
        QString name;
        QString useCase;
        QString workField;
        bool canSave;
    };
    const Case cases[] = {
        {"Ann", "", "", false},     {" \t", "personal", "", false}, {"Ann", "personal", "", true},
        {"Ann", "work", "", false}, {"Ann", "work", "legal", true}, {"Ann", "student", "", true},
    };
    SetupModel &s = makeSetup();
    s.start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " / " + c.useCase.toStdString());
        s.editName(c.name);
        s.setUseCase(c.useCase);
        s.setWorkField(c.workField);
        EXPECT_EQ(s.canSaveProfile(), c.canSave);
    }
    // The region menu offers "Choose…" only while no region is chosen.
    s.setRegion(QString());
    EXPECT_EQ(s.regions().first().toMap().value(QStringLiteral("value")).toString(), QString());
    s.setRegion(QStringLiteral("JP"));
    EXPECT_NE(s.regions().first().toMap().value(QStringLiteral("value")).toString(), QString());
}

TEST_F(SetupTest, TheUseStepUploadsTheProfileThenMovesOn)
{
    SetupModel &s = makeSetup();
    s.start();
    s.advance();
    ASSERT_EQ(s.step(), SetupStep::Use);
    s.editName(QStringLiteral("Ann Lee"));
    s.setUseCase(QStringLiteral("work"));
    s.setWorkField(QStringLiteral("legal"));

    // A failure stays on the step with the reason.
    backend.script("v1/me/profile", daloro::emu::BackendEmulator::error(503, "MAINTENANCE", "Back soon."));
    s.saveAndAdvance();
    ASSERT_TRUE(waitUntil([&] { return !sync->isSaving(); }));
    EXPECT_EQ(s.step(), SetupStep::Use);
    EXPECT_EQ(s.saveError(), QStringLiteral("Couldn't save your profile: Back soon."));

    backend.script("v1/me/profile", Behaviour::hold());
    s.saveAndAdvance();
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    EXPECT_TRUE(s.saving());
    EXPECT_FALSE(s.canSaveProfile());
    backend.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return s.step() == SetupStep::Languages; }));
    EXPECT_EQ(s.saveError(), QString());
    const auto uploaded = backend.requests("v1/me/profile").last().json();
    EXPECT_EQ(uploaded.value("work_field").toString(), QStringLiteral("legal"));
    EXPECT_FALSE(model->needsProfile());
}

// An upload that answers after a sign-out, an account switch or a new run of the sheet completes
// nothing: the steps and the setup version stay.
TEST_F(SetupTest, ALateUploadMovesNothingOn)
{
    appSettings->setCompletedSetup(1);
    appSettings->setRecognizeVoices(true);
    const std::vector<std::pair<const char *, std::function<void()>>> interruptions = {
        {"signed out", [&] { store->signOutLocally(); }},
        {"switched to Bob", [&] { switchToBob(); }},
        {"shown again", [&] { setup->start(); }},
    };
    for (const auto &[what, interrupt] : interruptions) {
        SCOPED_TRACE(what);
        if (!store->state().isSignedIn())
            await(store->signIn(kAnn, kPassword));
        SetupModel &s = makeSetup();
        s.start();
        s.advance();
        ASSERT_EQ(s.step(), SetupStep::Use);
        s.editName(QStringLiteral("Ann"));
        s.setUseCase(QStringLiteral("personal"));
        backend.script("v1/me/profile", Behaviour::holdReply());
        s.saveAndAdvance();
        ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
        interrupt();
        const SetupStep before = s.step();
        backend.releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return !sync->isSaving(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(s.step(), before);
        EXPECT_EQ(appSettings->completedSetup(), 1);
    }
}

// The audio step's rows: the microphone as the desktop reports it, one request at a time, and the
// meeting audio's "Allow…" once, then its settings.
TEST_F(SetupTest, PermissionRowsFollowTheRequests)
{
    permissions.microphone = Permissions::Status::denied;
    EXPECT_EQ(makeSetup().microphone(), Permission::Denied);
    permissions.microphone = Permissions::Status::granted;
    EXPECT_EQ(makeSetup().microphone(), Permission::Granted);
    permissions.asked = true;
    EXPECT_TRUE(makeSetup().askedForSystemAudio());

    permissions.microphone = Permissions::Status::notAsked;
    permissions.asked = false;
    permissions.hold = true;
    SetupModel &s = makeSetup();
    EXPECT_EQ(s.microphone(), Permission::NotAsked);
    s.allowSystemAudio();
    EXPECT_TRUE(s.asking());
    s.allowMicrophone();
    s.allowSystemAudio();
    EXPECT_EQ(permissions.microphoneRequests, 0) << "one request at a time";
    EXPECT_EQ(permissions.systemAudioRequests, 1);
    permissions.release();
    ASSERT_TRUE(waitUntil([&] { return !s.asking(); }));
    EXPECT_TRUE(s.askedForSystemAudio());

    // A refusal, and a desktop that answers at once.
    permissions.hold = false;
    permissions.answer = Permissions::Status::denied;
    s.allowMicrophone();
    EXPECT_FALSE(s.asking());
    EXPECT_EQ(s.microphone(), Permission::Denied);
    s.openMicrophoneSettings();
    s.openSoundSettings();
    EXPECT_EQ(permissions.opened, (QList<AudioSource>{AudioSource::me, AudioSource::meeting}));
}

// The audio step says, under its rows, that no sound server answers for as long as none does (and
// shows no source as allowed meanwhile: nothing can be captured), and why the sound settings did not
// open after a click on them (the buttons stay).
TEST_F(SetupTest, TheAudioStepSaysWhatKeepsTheSoundFromWorking)
{
    FakeSoundServer sound;
    permissions.sound = &sound;
    permissions.microphone = Permissions::Status::granted;
    SetupModel &s = makeSetup();
    QSignalSpy notes(&s, &SetupModel::audioNoteChanged);
    QSignalSpy shown(&s, &SetupModel::permissionsChanged);
    EXPECT_EQ(s.microphone(), Permission::Granted);
    EXPECT_EQ(s.audioNote(), QString());

    const QString noSettings = QStringLiteral("No sound settings app is installed: install pavucontrol.");
    permissions.openFailure = noSettings;
    s.openSoundSettings();
    EXPECT_EQ(s.audioNote(), noSettings);
    const QString noServer = QStringLiteral("No sound server answers.");
    sound.setProblem(noServer);
    EXPECT_EQ(s.audioNote(), noServer);
    EXPECT_EQ(s.microphone(), Permission::Unavailable);
    EXPECT_EQ(shown.size(), 1);
    sound.setProblem(std::nullopt);
    EXPECT_EQ(s.audioNote(), noSettings);
    EXPECT_EQ(s.microphone(), Permission::Granted);
    EXPECT_EQ(shown.size(), 2);
    permissions.openFailure.reset();
    s.openMicrophoneSettings();
    EXPECT_EQ(s.audioNote(), QString());
    EXPECT_EQ(notes.size(), 4);
    EXPECT_EQ(permissions.opened, (QList<AudioSource>{AudioSource::meeting, AudioSource::me}));
}

// While no sound server answers, neither request runs: the meeting audio's would only record that
// it was asked for, and the row would then offer the settings for a question never put. Once a
// server answers, the requests run again.
TEST_F(SetupTest, NothingIsAskedWhileNoSoundServerAnswers)
{
    FakeSoundServer sound;
    permissions.sound = &sound;
    sound.setProblem(QStringLiteral("No sound server answers."));
    SetupModel &s = makeSetup();
    EXPECT_TRUE(s.noSoundServer());
    s.allowSystemAudio();
    s.allowMicrophone();
    EXPECT_FALSE(s.asking());
    EXPECT_FALSE(s.askedForSystemAudio());
    EXPECT_EQ(permissions.systemAudioRequests + permissions.microphoneRequests, 0);

    QSignalSpy shown(&s, &SetupModel::permissionsChanged);
    sound.setProblem(std::nullopt);
    EXPECT_FALSE(s.noSoundServer());
    EXPECT_EQ(shown.size(), 1);
    s.allowSystemAudio();
    ASSERT_TRUE(waitUntil([&] { return !s.asking(); }));
    EXPECT_TRUE(s.askedForSystemAudio());
    EXPECT_EQ(permissions.systemAudioRequests, 1);
    permissions.sound = nullptr;
}

// The language menus list all nine languages; choosing the other side's language swaps the pair.
TEST_F(SetupTest, LanguageMenusSwapACollision)
{
    SetupModel &s = makeSetup();
    ASSERT_EQ(s.languages().size(), 9);
    EXPECT_EQ(s.languages().at(s.sourceLanguage()).toMap().value("value").toString(), QStringLiteral("ja"));
    EXPECT_EQ(s.languages().at(1).toMap().value("text").toString(), QStringLiteral("English"));
    s.setSourceLanguage(s.targetLanguage());
    EXPECT_EQ(appSettings->sourceLanguage(), MeetingLanguage::english);
    EXPECT_EQ(appSettings->targetLanguage(), MeetingLanguage::japanese);
    EXPECT_EQ(s.variantsCaption(), QStringLiteral("Comma-separated: first name, surname, nicknames."));
}
