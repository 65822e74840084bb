#include "AppModelTestSupport.h"

#include "app/AccountFolders.h"
#include "backend/AccountModel.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "voice/VoiceProfileStore.h"

#include <QFile>
#include <QSignalSpy>

namespace daloro::test {
namespace {

SavedMeeting meetingStarting(const QDateTime &start)
{
    SavedMeeting meeting;
    meeting.id = QUuid::createUuid();
    meeting.start = start;
    meeting.end = start.addSecs(60);
    SavedMeeting::Line line;
    line.timestamp = start;
    line.speaker = QStringLiteral("Meeting");
    line.original = QStringLiteral("hello");
    meeting.lines = {line};
    return meeting;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QList<QUuid> ids(const MeetingArchive &archive)
{
    QList<QUuid> out;
    for (const MeetingHeader &meeting : archive.meetings())
        out.append(meeting.id);
    return out;
}

TEST_F(AppModelTest, AStartSignedOutShowsNoDataAndASignInShowsTheAccountsFolder)
{
    LogCapture log;
    openModel();
    EXPECT_FALSE(model->accountId());
    EXPECT_FALSE(model->archive().directory());
    EXPECT_FALSE(model->voiceProfiles().filePath());
    EXPECT_TRUE(log.contains(QStringLiteral("showing no account's data")));

    signIn(kAnn);
    EXPECT_EQ(model->accountId(), annId);
    EXPECT_EQ(model->settings().accountId(), annId);
    EXPECT_EQ(model->archive().directory(), accountFolder(annId) + QStringLiteral("/Meetings"));
    EXPECT_EQ(model->voiceProfiles().filePath(), accountFolder(annId) + QStringLiteral("/voices.json"));
    EXPECT_TRUE(log.contains(QStringLiteral("showing the signed-in account's data")));
    EXPECT_FALSE(log.contains(annId)) << "the account id is not logged";
    // The account model reloads after the sign-in.
    EXPECT_TRUE(waitUntil([&] { return model->account().hasAccount(); }));
}

// The older versions' keyring items go once the program's held start-up work runs, not while the
// model is built; what happens in between (a restored session, a sign-in that writes the keyring)
// is neither held up nor undone by the deletion that comes later, and a model gone by then leaves
// the work with nothing to do.
TEST_F(AppModelTest, TheOlderVersionsKeyringItemsGoWithTheHeldStartUpWork)
{
    openModel();
    signIn(kAnn);
    closeModel();
    for (const QString &account : AppSettings::legacySecretAccounts())
        secrets.set(QStringLiteral("sk-old"), account);

    std::vector<std::function<void()>> held;
    AppServices s = services();
    s.afterFirstFrame = [&held](std::function<void()> work) { held.push_back(std::move(work)); };
    const AppConfig config(backend.baseUrl(), authService.baseUrl(), authService.publishableKey());
    model = std::make_unique<AppModel>(config, s);
    settle();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(model->accountId(), annId) << "the session is restored before the deletion";
    for (const QString &account : AppSettings::legacySecretAccounts())
        EXPECT_TRUE(secrets.string(account)) << account.toStdString();

    // A request before the held work ran: another account signs in and its session is written.
    await(model->signOut());
    signIn(kBob);
    const auto bobsSession = secrets.items();
    for (auto &work : held)
        work();
    for (const QString &account : AppSettings::legacySecretAccounts())
        EXPECT_FALSE(secrets.string(account)) << account.toStdString();
    for (auto it = bobsSession.begin(); it != bobsSession.end(); ++it) {
        if (!AppSettings::legacySecretAccounts().contains(it.key())) {
            EXPECT_EQ(secrets.string(it.key()), it.value()) << it.key().toStdString();
        }
    }
    EXPECT_EQ(model->accountId(), bobId);

    // Held work that outlives its model does nothing.
    held.clear();
    for (const QString &account : AppSettings::legacySecretAccounts())
        secrets.set(QStringLiteral("sk-old"), account);
    model = std::make_unique<AppModel>(config, s);
    closeModel();
    ASSERT_EQ(held.size(), 1u);
    held.front()();
    for (const QString &account : AppSettings::legacySecretAccounts())
        EXPECT_TRUE(secrets.string(account)) << account.toStdString();
}

TEST_F(AppModelTest, ARestartRestoresTheAccountsDataBeforeAnythingElseAndPrunesOldMeetings)
{
    openModel();
    signIn(kAnn);
    model->settings().setKeepTranscriptsDays(30);
    const SavedMeeting recent = meetingStarting(QDateTime::currentDateTimeUtc().addDays(-2));
    const SavedMeeting old = meetingStarting(QDateTime::currentDateTimeUtc().addDays(-90));
    model->archive().save(recent);
    model->archive().save(old);
    ASSERT_EQ(meetingFiles(annId).size(), 2);
    closeModel();

    LogCapture log;
    model = std::make_unique<AppModel>(
        AppConfig(backend.baseUrl(), authService.baseUrl(), authService.publishableKey()), services());
    // Shown at construction, without the account-change path (which resets the transcript).
    EXPECT_EQ(model->accountId(), annId);
    EXPECT_EQ(ids(model->archive()), QList<QUuid>{recent.id});
    model->archive().waitForWrites(); // the pruned files go on the archive's writer
    EXPECT_EQ(meetingFiles(annId), QStringList{savedFile(recent.id)});
    EXPECT_FALSE(log.contains(QStringLiteral("transcript reset")));
    EXPECT_TRUE(waitUntil([&] { return model->account().hasAccount(); }));
}

TEST_F(AppModelTest, AModelChangeReachesItsListeners)
{
    openModel();
    signIn(kAnn);
    QSignalSpy commands(model.get(), &AppModel::commandsChanged);

    // The subtitles' "open the transcript" reaches the window router's counter.
    Q_EMIT model->subtitles().openTranscriptRequested();
    EXPECT_EQ(model->transcriptRequests(), 1);

    // Settings, the transcript and the session reach the controls' values.
    startListening();
    EXPECT_GT(commands.size(), 0);
    EXPECT_EQ(model->listeningMenuTitle(), QStringLiteral("Pause Listening"));
    commands.clear();
    sayLine(QStringLiteral("Good morning."));
    EXPECT_GT(commands.size(), 0);
    EXPECT_TRUE(model->canCatchUp());
    commands.clear();
    model->settings().setOnDeviceOnly(true);
    EXPECT_GT(commands.size(), 0);
    EXPECT_FALSE(model->canCatchUp());

    // The session writes into the archive the model shows.
    stopListening();
    EXPECT_EQ(ids(model->archive()), QList<QUuid>{model->store().meetingId()});
}

TEST_F(AppModelTest, LegacyItemsMoveIntoTheFirstAccountShownUnlessItHasThemAlready)
{
    const SavedMeeting legacy = meetingStarting(QDateTime::currentDateTimeUtc().addDays(-1));
    ASSERT_TRUE(writeFile(dataRoot() + QStringLiteral("/Meetings/") + savedFile(legacy.id), legacy.toJson()));
    ASSERT_TRUE(writeFile(dataRoot() + QStringLiteral("/voices.json"), "[]"));
    ASSERT_TRUE(writeFile(dataRoot() + QStringLiteral("/voice-clips/x.wav"), "RIFF"));
    // Ann's folder already holds saved voices: those are never replaced.
    ASSERT_TRUE(writeFile(accountFolder(annId) + QStringLiteral("/voices.json"), "[ ]"));

    LogCapture log;
    openModel();
    signIn(kAnn);

    EXPECT_EQ(ids(model->archive()), QList<QUuid>{legacy.id});
    EXPECT_FALSE(QFileInfo::exists(dataRoot() + QStringLiteral("/Meetings")));
    EXPECT_TRUE(QFileInfo::exists(accountFolder(annId) + QStringLiteral("/voice-clips/x.wav")));
    EXPECT_TRUE(log.contains(QStringLiteral("moved Meetings into the signed-in account's folder")));
    EXPECT_TRUE(log.contains(QStringLiteral("moved voice-clips into the signed-in account's folder")));
    EXPECT_TRUE(QFileInfo::exists(dataRoot() + QStringLiteral("/voices.json")));
    QFile kept(accountFolder(annId) + QStringLiteral("/voices.json"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "[ ]");
    EXPECT_EQ(QFileInfo(accountFolder(annId)).permissions() & 0x0077, 0) << "the account folder is private";
}

// Two accounts on one computer, one after the other and back: each sees its own meetings, saved
// voices and glossary, and the backend's own profile and plan.
TEST_F(AppModelTest, EachAccountKeepsItsOwnMeetingsAcrossSwitches)
{
    const auto account = [this](const char *plan, const char *name) {
        emu::BackendEmulator::Account a = backend.defaultAccount();
        a.planName = QLatin1String(plan);
        UserProfile profile;
        profile.name = QLatin1String(name);
        profile.useCase = QStringLiteral("work");
        a.profile = BackendJson::encodeKeys(profile.toJson()).toObject();
        return a;
    };
    backend.setAccount(annId, account("pro", "Ann"));
    backend.setAccount(bobId, account("free", "Bob"));
    const auto loaded = [this](const QString &name) {
        return waitUntil([&] {
            const auto &me = model->account().me();
            return me && me->user.profile && me->user.profile->name == name && !model->account().isLoading();
        });
    };
    const VoicePrint::Print voice{1, 0, 0, 0, 0, 0};
    const GlossaryEntry annTerm{QUuid::createUuid(), QStringLiteral("稟議"), QStringLiteral("approval")};

    openModel();
    signIn(kAnn);
    ASSERT_TRUE(loaded(QStringLiteral("Ann")));
    EXPECT_EQ(model->account().planName(), QStringLiteral("Pro"));
    EXPECT_EQ(model->settings().displayName(), QStringLiteral("Ann"));
    model->voiceProfiles().remember(QStringLiteral("Kenji"), voice);
    ASSERT_TRUE(model->voiceProfiles().save());
    model->settings().setGlossary({annTerm});
    const QUuid annMeeting = recordMeeting(QStringLiteral("Ann's line."));
    // The second meeting is left on screen while idle; it goes with Ann's data when she signs out.
    const QUuid annSecond = recordMeeting(QStringLiteral("Ann's second line."));

    model->auth().signOutLocally();
    EXPECT_FALSE(model->accountId());
    EXPECT_TRUE(model->archive().meetings().isEmpty());
    EXPECT_TRUE(model->store().segments().isEmpty());

    signIn(kBob);
    EXPECT_EQ(model->accountId(), bobId);
    EXPECT_TRUE(model->archive().meetings().isEmpty()) << "nothing of Ann's is listed";
    EXPECT_TRUE(model->voiceProfiles().profiles().isEmpty());
    EXPECT_TRUE(model->settings().glossary().isEmpty());
    ASSERT_TRUE(loaded(QStringLiteral("Bob")));
    EXPECT_EQ(model->account().planName(), QStringLiteral("Free"));
    EXPECT_EQ(model->settings().displayName(), QStringLiteral("Bob"));
    const QUuid bobMeeting = recordMeeting(QStringLiteral("Bob's line."));

    model->auth().signOutLocally();
    signIn(kAnn);
    EXPECT_EQ(model->accountId(), annId);
    const QList<QUuid> annList = ids(model->archive());
    EXPECT_EQ(QSet<QUuid>(annList.begin(), annList.end()), (QSet<QUuid>{annMeeting, annSecond}));
    EXPECT_EQ(meetingFiles(bobId), QStringList{savedFile(bobMeeting)});
    EXPECT_EQ(meetingFiles(annId).size(), 2);
    EXPECT_TRUE(model->store().segments().isEmpty());
    ASSERT_EQ(model->voiceProfiles().profiles().size(), 1);
    EXPECT_EQ(model->voiceProfiles().profiles().first().name, QStringLiteral("Kenji"));
    EXPECT_EQ(model->settings().glossary(), QList<GlossaryEntry>{annTerm});
    ASSERT_TRUE(loaded(QStringLiteral("Ann")));
    EXPECT_EQ(model->account().planName(), QStringLiteral("Pro"));
}

// A change of account while the session is between two states waits for the transition to end,
// stops listening, saves the meeting into the account it was recorded for, and only then switches.
TEST_F(AppModelTest, AnAccountChangeDuringATransitionWaitsAndSavesIntoTheRecordingAccount)
{
    enum class Action { signOut, switchToBob };
    struct Case
    {
        const char *name;
        bool FakeEngine::*hold;
        // Begins the transition that the engine holds.
        std::function<void(AppModel &)> begin;
        Action action;
    };
    const Case cases[] = {
        {"switch while stopping", &FakeEngine::holdStop, [](AppModel &m) { m.stopListening(); },
         Action::switchToBob},
        {"sign-out while pausing", &FakeEngine::holdPause, [](AppModel &m) { m.toggleListening(); },
         Action::signOut},
        {"sign-out while resuming", &FakeEngine::holdResume,
         [](AppModel &m) {
             m.toggleListening(); // pause
             EXPECT_TRUE(waitUntil([&] { return m.session().state() == SessionState::paused(); }));
             m.toggleListening(); // resume
         },
         Action::signOut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openModel();
        signIn(kAnn);
        startListening();
        sayLine(QStringLiteral("Recorded for Ann."));
        const QUuid meeting = model->store().meetingId();
        engine().*(c.hold) = true;
        c.begin(*model);
        ASSERT_TRUE(waitUntil([&] { return engine().held; }));
        ASSERT_TRUE(session().isBusy());

        std::optional<QCoro::Task<void>> signingOut;
        if (c.action == Action::signOut) {
            signingOut.emplace(model->signOut());
            settle();
            EXPECT_TRUE(model->auth().state().isSignedIn()) << "the sign-out waits for the transition";
        } else {
            model->auth().signOutLocally();
            signIn(kBob);
        }
        EXPECT_EQ(model->accountId(), annId) << "Ann's data stays while her meeting is recorded";
        EXPECT_FALSE(model->canToggleListening());

        engine().release();
        if (signingOut)
            await(std::move(*signingOut));
        const std::optional<QString> next =
            c.action == Action::signOut ? std::nullopt : std::optional<QString>(bobId);
        ASSERT_TRUE(waitUntil([&] { return model->accountId() == next; }));
        EXPECT_EQ(session().state(), SessionState::idle()) << "nobody listens for the next user";
        EXPECT_EQ(meetingFiles(annId), QStringList{savedFile(meeting)});
        EXPECT_TRUE(meetingFiles(bobId).isEmpty());
        EXPECT_TRUE(model->store().segments().isEmpty());
        EXPECT_FALSE(model->subtitles().isVisible());
        EXPECT_FALSE(model->isSwitchingAccount());

        closeModel();
        secrets = MemorySecretStore();
        QDir(accountFolder(annId)).removeRecursively();
    }
}

TEST_F(AppModelTest, ADeletedAccountsFolderThatCannotBeRemovedGoesAtTheNextStart)
{
    int attempts = 0;
    removeFolder = [&attempts](const QString &, const QString &) -> Result<void, QString> {
        ++attempts;
        return fail(QStringLiteral("Device or resource busy"));
    };
    openModel();
    signIn(kAnn);
    model->settings().setMeetingNotes(QStringLiteral("Ann's notes"));
    startListening();
    sayLine(QStringLiteral("Ann's line."));

    LogCapture log;
    // Deleting while listening stops first; the meeting went into Ann's folder.
    EXPECT_TRUE(await(model->deleteAccount()));
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(model->auth().state().isSignedIn());
    EXPECT_FALSE(model->accountId());
    EXPECT_TRUE(QFileInfo::exists(accountFolder(annId)));
    EXPECT_TRUE(
        log.contains(QStringLiteral("couldn't delete the deleted account's data: Device or resource busy")));
    EXPECT_EQ(settingsFile->value(QLatin1String(AppModel::kPendingDeletionsKey)).toStringList(),
              QStringList{annId});
    EXPECT_FALSE(settingsFile->contains(QStringLiteral("meetingNotes.") + annId)) << "scoped settings go";

    // The next start removes it with the program's remover, and forgets the record.
    removeFolder = nullptr;
    openModel();
    EXPECT_FALSE(QFileInfo::exists(accountFolder(annId)));
    EXPECT_FALSE(settingsFile->contains(QLatin1String(AppModel::kPendingDeletionsKey)));
}

TEST_F(AppModelTest, ARefusedDeletionLeavesEverythingLocal)
{
    openModel();
    signIn(kAnn);
    model->archive().save(meetingStarting(QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(waitUntil([&] { return model->account().hasAccount(); }));
    backend.script(QStringLiteral("v1/me"),
                   emu::BackendEmulator::error(500, QStringLiteral("INTERNAL"), QStringLiteral("no")));
    EXPECT_FALSE(await(model->deleteAccount()));
    EXPECT_TRUE(model->auth().state().isSignedIn());
    EXPECT_EQ(model->accountId(), annId);
    EXPECT_EQ(meetingFiles(annId).size(), 1);
    EXPECT_TRUE(model->account().error().has_value());
}

// The backend deleted the account at an earlier try whose reply was lost: the next try, answered
// 410 ACCOUNT_DELETED, deletes the account here as a success does, with the notice the user asked
// for.
TEST_F(AppModelTest, AnAccountTheBackendDeletedAlreadyIsDeletedHere)
{
    openModel();
    signIn(kAnn);
    model->settings().setMeetingNotes(QStringLiteral("Ann's notes"));
    model->archive().save(meetingStarting(QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(waitUntil([&] { return model->account().hasAccount() && !model->account().isLoading(); }));
    ASSERT_EQ(meetingFiles(annId).size(), 1);
    backend.deleteUser(annId);

    EXPECT_TRUE(await(model->deleteAccount()));
    EXPECT_FALSE(model->auth().state().isSignedIn());
    EXPECT_EQ(model->auth().error(), QStringLiteral("Your account was deleted."));
    EXPECT_EQ(model->auth().errorKind(), AuthStore::MessageKind::notice);
    EXPECT_FALSE(model->accountId());
    EXPECT_FALSE(QFileInfo::exists(accountFolder(annId)));
    settingsFile->sync();
    EXPECT_FALSE(settingsFile->contains(QStringLiteral("meetingNotes.") + annId));
}

// Deleting the account lets saved voices the disk could not take go with its folder, without a
// question; that holds for the switch at the deletion's end alone. When the sign-in store signs out
// by itself while the backend still deletes (the session expired), that switch asks about the
// voices as any other does, and they stay in memory until the person answers: the deletion did not
// happen here, and the account's folder stays.
TEST_F(AppModelTest, OnlyTheDeletionsOwnSwitchDropsUnsavedVoicesWithoutAsking)
{
    const struct
    {
        const char *name;
        bool expiresMeanwhile;
        QString email;
    } cases[] = {
        // The backend deletes the account at the release in both: one account for each.
        {"the session expired while the backend deleted", true, kAnn},
        {"deleted", false, kBob},
    };
    int person = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        openModel();
        signIn(c.email);
        const std::optional<QString> account = model->accountId();
        ASSERT_TRUE(account);
        ASSERT_TRUE(
            waitUntil([&] { return model->account().hasAccount() && !model->account().isLoading(); }));
        VoiceProfileStore &voices = model->voiceProfiles();
        const QString voicesFile = *voices.filePath();
        const QString name = QStringLiteral("Person %1").arg(++person);
        backend.script(QStringLiteral("v1/me"), emu::Behaviour::hold());
        auto deleting = model->deleteAccount();
        ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
        std::optional<FileSizeLimit> full(std::in_place, 64);
        ASSERT_TRUE(full->active());
        voices.remember(name, VoicePrint::Print(16, 0.25f));
        ASSERT_TRUE(voices.unsaved());
        if (c.expiresMeanwhile) {
            model->auth().signOutLocally(QStringLiteral("Your session has expired. Sign in again."));
            EXPECT_EQ(model->accountId(), account) << "switched without asking";
            EXPECT_TRUE(model->isSwitchHeld());
            EXPECT_TRUE(model->heldSignOut());
            EXPECT_TRUE(voices.profile(name));
        }
        EXPECT_EQ(backend.releaseHeld(), 1);
        EXPECT_EQ(runTask(std::move(deleting)), !c.expiresMeanwhile);
        if (!c.expiresMeanwhile) {
            EXPECT_FALSE(model->accountId());
            EXPECT_FALSE(model->heldSignOut());
            EXPECT_FALSE(QFileInfo::exists(accountFolder(*account)));
            continue;
        }
        // Still asking after the deletion's end; with room again, "Try Again" writes them into the
        // account's folder before it goes.
        EXPECT_TRUE(model->isSwitchHeld());
        EXPECT_EQ(model->accountId(), account);
        EXPECT_TRUE(QFileInfo::exists(accountFolder(*account)));
        full.reset();
        await(model->signOut());
        EXPECT_FALSE(model->accountId());
        EXPECT_FALSE(model->heldSignOut());
        VoiceProfileStore reread(voices.family(), clock);
        reread.use(voicesFile);
        EXPECT_TRUE(reread.profile(name));
    }
}

// A model closed while its commands wait (for a session that is busy starting, for the backend's
// deletion of the account): each ends without acting, so the account stays signed in on this
// computer and its folder stays.
TEST_F(AppModelTest, AModelClosedWhileItsCommandsWaitEndsThemWithoutActing)
{
    int removals = 0;
    removeFolder = [&removals](const QString &, const QString &) -> Result<void, QString> {
        ++removals;
        return {};
    };
    openModel();
    signIn(kAnn);
    ASSERT_TRUE(waitUntil([&] { return model->account().hasAccount() && !model->account().isLoading(); }));
    model->archive().save(meetingStarting(QDateTime::currentDateTimeUtc()));

    // The session is busy checking the translation pack: quitting, signing out and deleting wait.
    translation->holdChecks = true;
    model->settings().setCaptureMeeting(true);
    model->toggleListening();
    ASSERT_TRUE(session().isBusy());
    auto quitting = model->prepareToQuit();
    auto signingOut = model->signOut();
    auto deleting = model->deleteAccount();
    closeModel();
    translation->holdChecks = false;
    translation->release();
    EXPECT_TRUE(runTask(std::move(quitting)));
    EXPECT_TRUE(runTask(std::move(signingOut)));
    EXPECT_EQ(runTask(std::move(deleting)), false);

    // The backend deleting the account: its answer comes after the model has gone.
    openModel();
    ASSERT_TRUE(model->auth().state().isSignedIn());
    ASSERT_TRUE(waitUntil([&] { return model->account().hasAccount() && !model->account().isLoading(); }));
    backend.script(QStringLiteral("v1/me"), emu::Behaviour::hold());
    auto deletingLater = model->deleteAccount();
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    closeModel();
    EXPECT_EQ(backend.releaseHeld(), 1);
    EXPECT_EQ(runTask(std::move(deletingLater)), false);

    EXPECT_EQ(removals, 0);
    EXPECT_EQ(meetingFiles(annId).size(), 1);
    EXPECT_FALSE(settingsFile->contains(QLatin1String(AppModel::kPendingDeletionsKey)));
}

TEST(AccountFolders, RemovalStaysInsideTheAccountsFolder)
{
    TempHome home;
    const QString root = home.filePath(QStringLiteral("Daloro"));
    const QString outside = home.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(writeFile(outside + QStringLiteral("/keep.txt"), "keep"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/Accounts/a/Meetings/m.json"), "{}"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/Accounts/b/x"), "x"));
    // A link inside an account folder, and an account folder that is a link, both to `outside`.
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/Accounts/b/link")));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/Accounts/c")));

    struct Case
    {
        QString id;
        bool removed;
    };
    const Case cases[] = {
        {QStringLiteral("a"), true},     {QStringLiteral("b"), true},     {QStringLiteral("c"), true},
        {QStringLiteral("gone"), true},  {QStringLiteral(".."), false},   {QStringLiteral("."), false},
        {QStringLiteral("a/.."), false}, {QStringLiteral("../x"), false}, {QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(AccountFolders::removeAccountFolder(root, c.id).ok(), c.removed);
    }
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Accounts/a")));
    EXPECT_FALSE(QFileInfo(root + QStringLiteral("/Accounts/c")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt"))) << "links are never followed";
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Accounts"))) << "only account folders go";

    // An "Accounts" that is itself a link is not entered.
    const QString linkedRoot = home.filePath(QStringLiteral("Linked"));
    ASSERT_TRUE(QDir().mkpath(linkedRoot));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/victim")));
    ASSERT_TRUE(QFile::link(outside, linkedRoot + QStringLiteral("/Accounts")));
    EXPECT_FALSE(AccountFolders::removeAccountFolder(linkedRoot, QStringLiteral("victim")).ok());
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/victim")));
}

} // namespace
} // namespace daloro::test
