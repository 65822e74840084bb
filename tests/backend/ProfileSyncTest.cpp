// The profile following the user: uploads of edits on the fake clock, the rules applied after each
// account load, the synced copy and the failure text, against the local auth service and backend.
#include "AccountTestSupport.h"

#include "backend/ProfileSync.h"
#include "backend/SettingsProfile.h"
#include "core/AppSettings.h"
#include "core/SettingsFileFormat.h"

#include <QJsonDocument>
#include <QSettings>

using namespace daloro;
using namespace daloro::test;
using Behaviour = daloro::emu::Behaviour;
using daloro::emu::BackendEmulator;

namespace {

UserProfile profile(const QString &name, const QString &region = QStringLiteral("GB"),
                    const QString &useCase = QStringLiteral("personal"))
{
    UserProfile p;
    p.name = name;
    p.nameVariants = {name + QStringLiteral("ie")};
    p.about = QStringLiteral("Translator");
    p.useCase = useCase;
    p.referralSource = QStringLiteral("friend");
    p.region = region;
    return p;
}

QJsonObject wire(const UserProfile &p)
{
    return BackendJson::encodeKeys(p.toJson()).toObject();
}

class ProfileSyncTest : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        if (HasFatalFailure())
            return;
        appStore = std::make_unique<QSettings>(home.filePath(QStringLiteral("app.ini")),
                                               daloro::SettingsFileFormat::format());
        appSettings = std::make_unique<AppSettings>(*appStore);
        appSettings->setCompletedSetup(2);
        sync = std::make_unique<ProfileSync>(*appSettings, *model, *appStore, clock);
    }

    void TearDown() override
    {
        // Every wait on the fake clock ends, so no suspended upload outlives the test.
        clock->advance(std::chrono::minutes(1));
        settle();
        sync.reset();
        AccountTest::TearDown();
    }

    // Lets the reactions to setting changes run, and any upload they start finish.
    void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(waitUntil([&] { return !sync || !sync->isSaving(); }));
    }

    void setServerProfile(const std::optional<UserProfile> &p)
    {
        auto account = backend.account();
        account.profile = p ? std::optional<QJsonObject>(wire(*p)) : std::nullopt;
        backend.setAccount(account);
    }

    void loadAndSettle()
    {
        ASSERT_TRUE(runTask(model->load()));
        settle();
    }

    [[nodiscard]] QList<QJsonObject> uploads() const
    {
        QList<QJsonObject> out;
        for (const auto &request : backend.requests("v1/me/profile"))
            out.append(request.json());
        return out;
    }

    // Puts a profile into the settings without it counting as the user's edit (as before the setup
    // is finished).
    void setLocalQuietly(const UserProfile &p)
    {
        appSettings->setCompletedSetup(1);
        SettingsProfile::apply(*appSettings, p);
        settle();
        appSettings->setCompletedSetup(2);
    }

    void editName(const QString &name)
    {
        appSettings->setDisplayName(name);
        settle();
    }

    // The edits rest long enough to be uploaded.
    void letRest()
    {
        clock->advance(ProfileSync::kDebounce);
        settle();
    }

    // Ann's account with her profile loaded, and the upload of her edited name held at the backend.
    void holdUploadOfName(const QString &name)
    {
        setServerProfile(profile(QStringLiteral("Ann")));
        loadAndSettle();
        backend.script("v1/me/profile", Behaviour::hold());
        editName(name);
        clock->advance(ProfileSync::kDebounce);
        ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
        ASSERT_TRUE(sync->isSaving());
    }

    [[nodiscard]] UserProfile local() const { return SettingsProfile::read(*appSettings); }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::unique_ptr<QSettings> appStore;
    std::unique_ptr<AppSettings> appSettings;
    std::unique_ptr<ProfileSync> sync;
};

} // namespace

TEST_F(ProfileSyncTest, ThreeEditsInARowGiveOneUploadAfterTheLast)
{
    setServerProfile(profile(QStringLiteral("Ann")));
    loadAndSettle();
    ASSERT_EQ(local(), profile(QStringLiteral("Ann")));

    editName(QStringLiteral("Anna"));
    clock->advance(std::chrono::milliseconds(500));
    editName(QStringLiteral("Anna B"));
    clock->advance(std::chrono::milliseconds(500));
    appSettings->setAboutYou(QStringLiteral("  Interpreter\n"));
    settle();
    EXPECT_TRUE(sync->uploadPending());

    clock->advance(std::chrono::milliseconds(1499));
    settle();
    EXPECT_TRUE(uploads().isEmpty()) << "1.5 s have not passed since the last edit";

    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return uploads().size() == 1 && !sync->isSaving(); }));
    settle();
    clock->advance(std::chrono::seconds(5));
    settle();
    ASSERT_EQ(uploads().size(), 1);
    EXPECT_EQ(uploads()[0].value("name").toString(), QStringLiteral("Anna B"));
    EXPECT_EQ(uploads()[0].value("about").toString(), QStringLiteral("Interpreter"));
    EXPECT_FALSE(sync->uploadPending());
    EXPECT_EQ(clock->sleeps().back(), std::chrono::milliseconds(1500));

    // The backend's copy is now the synced copy and the snapshot's profile.
    EXPECT_EQ(sync->lastSynced()->name, QStringLiteral("Anna B"));
    EXPECT_EQ(model->me()->user.profile->name, QStringLiteral("Anna B"));
    EXPECT_FALSE(sync->error().has_value());
}

TEST_F(ProfileSyncTest, EditsAreNotUploadedBeforeSetupOrBeforeTheBackendHasAProfile)
{
    // No server profile: the first-run setup makes the first upload itself.
    loadAndSettle();
    appSettings->setDisplayName(QStringLiteral("Ann"));
    appSettings->setUseCase(QStringLiteral("work"));
    settle();
    clock->advance(std::chrono::seconds(2));
    settle();
    EXPECT_TRUE(uploads().isEmpty());

    // Setup unfinished.
    setServerProfile(profile(QStringLiteral("Ann")));
    loadAndSettle();
    appSettings->setCompletedSetup(1);
    editName(QStringLiteral("Anna"));
    clock->advance(std::chrono::seconds(2));
    settle();
    EXPECT_TRUE(uploads().isEmpty());

    // Setup done, but the profile is incomplete.
    appSettings->setCompletedSetup(2);
    editName(QStringLiteral(" \t"));
    clock->advance(std::chrono::seconds(2));
    settle();
    EXPECT_TRUE(uploads().isEmpty());
    EXPECT_FALSE(*runTask(sync->save())) << "an incomplete profile is never sent";
    EXPECT_TRUE(uploads().isEmpty());
}

// What each account load does with the server's profile, the synced copy and the settings.
TEST_F(ProfileSyncTest, ApplyRulesAfterEachLoad)
{
    const UserProfile server = profile(QStringLiteral("Ann"), QStringLiteral("GB"));
    const UserProfile synced = profile(QStringLiteral("Ann"), QStringLiteral("GB"));
    const UserProfile edited = profile(QStringLiteral("Anne"), QStringLiteral("GB"));
    const UserProfile elsewhere = profile(QStringLiteral("Ann Other"), QStringLiteral("GB"));
    UserProfile unnamed = edited;
    unnamed.name.clear();

    struct Case
    {
        const char *name;
        std::optional<UserProfile> syncedCopy;
        UserProfile settingsBefore;
        std::optional<UserProfile> serverProfile;
        bool uploads;
        UserProfile settingsAfter;
        std::optional<UserProfile> syncedAfter;
    };
    const Case cases[] = {
        {"no synced copy: the server's profile replaces other settings", std::nullopt, edited, server, false,
         server, server},
        {"edits that never reached the server are uploaded and kept", synced, edited, server, true, edited,
         edited},
        {"an emptied name is no edit to keep: the server's profile comes back", synced, unnamed, server,
         false, server, server},
        {"settings in step take a change made elsewhere", synced, synced, elsewhere, false, elsewhere,
         elsewhere},
        {"the backend holds no profile: nothing changes", synced, edited, std::nullopt, false, edited,
         synced},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setServerProfile(c.serverProfile);
        sync->setLastSynced(c.syncedCopy);
        setLocalQuietly(c.settingsBefore);
        backend.clearRequests();

        loadAndSettle();
        EXPECT_EQ(uploads().size(), c.uploads ? 1 : 0);
        EXPECT_EQ(local(), c.settingsAfter);
        EXPECT_EQ(sync->lastSynced(), c.syncedAfter);
        // Applying a profile is not an edit: nothing is waiting to be uploaded afterwards.
        clock->advance(std::chrono::seconds(2));
        settle();
        EXPECT_EQ(uploads().size(), c.uploads ? 1 : 0);
    }
}

TEST_F(ProfileSyncTest, SignOutEmptiesTheProfileAndCancelsThePendingUpload)
{
    setServerProfile(profile(QStringLiteral("Ann")));
    loadAndSettle();
    editName(QStringLiteral("Anna"));
    ASSERT_TRUE(sync->uploadPending());

    store->signOutLocally();
    settle();
    EXPECT_EQ(local(), UserProfile{});
    EXPECT_EQ(appSettings->displayName(), QString());
    EXPECT_FALSE(appStore->contains(QLatin1String(ProfileSync::kSyncedProfileKey)));
    EXPECT_FALSE(sync->uploadPending());
    clock->advance(std::chrono::seconds(2));
    settle();
    EXPECT_TRUE(uploads().isEmpty());
}

TEST_F(ProfileSyncTest, SyncedCopyIsTheProfileJsonAndAnUnreadableOneCountsAsNone)
{
    const UserProfile server = profile(QStringLiteral("Ann"));
    setServerProfile(server);
    loadAndSettle();
    const QJsonDocument stored =
        QJsonDocument::fromJson(appStore->value(QLatin1String(ProfileSync::kSyncedProfileKey)).toByteArray());
    EXPECT_EQ(stored.object(), server.toJson());
    EXPECT_EQ(stored.object().keys(), (QStringList{"about", "name", "nameVariants", "referralSource",
                                                   "region", "useCase", "workField"}));

    // A copy that does not read as a profile is treated as none: the server's profile is taken, even
    // over complete settings that differ.
    for (const QVariant &broken :
         {QVariant(QByteArray("{\"name\": \"Ann\"}")), QVariant(QByteArray("not json")), QVariant(42)}) {
        appStore->setValue(QLatin1String(ProfileSync::kSyncedProfileKey), broken);
        EXPECT_EQ(sync->lastSynced(), std::nullopt);
        setLocalQuietly(profile(QStringLiteral("Anne")));
        backend.clearRequests();
        loadAndSettle();
        EXPECT_TRUE(uploads().isEmpty());
        EXPECT_EQ(local(), server);
        EXPECT_EQ(sync->lastSynced(), server);
    }
}

TEST_F(ProfileSyncTest, FailedUploadShowsWhyAndTheNextSuccessClearsIt)
{
    setServerProfile(profile(QStringLiteral("Ann")));
    loadAndSettle();
    const auto syncedBefore = sync->lastSynced();

    backend.script("v1/me/profile", BackendEmulator::error(503, "MAINTENANCE", "Back soon."));
    editName(QStringLiteral("Anna"));
    const LogCapture log;
    letRest();
    EXPECT_EQ(sync->error(), QStringLiteral("Couldn't save your profile: Back soon."));
    EXPECT_TRUE(log.contains(QStringLiteral("saving the profile failed: Back soon.")));
    EXPECT_EQ(sync->lastSynced(), syncedBefore);
    EXPECT_EQ(appSettings->displayName(), QStringLiteral("Anna")) << "the edit stays";

    // Not retried by itself; the next edit uploads, and its success clears the error.
    clock->advance(std::chrono::seconds(5));
    settle();
    EXPECT_EQ(uploads().size(), 1);
    editName(QStringLiteral("Anna B"));
    letRest();
    EXPECT_EQ(uploads().size(), 2);
    EXPECT_FALSE(sync->error().has_value());
}

TEST_F(ProfileSyncTest, AccountDeletedUploadSignsOutAndKeepsTheError)
{
    setServerProfile(profile(QStringLiteral("Ann")));
    loadAndSettle();
    backend.script("v1/me/profile", BackendEmulator::error(503, "MAINTENANCE", "Back soon."));
    editName(QStringLiteral("Anna"));
    letRest();
    ASSERT_TRUE(sync->error().has_value());

    backend.deleteUser(annId);
    editName(QStringLiteral("Anna B"));
    letRest();
    EXPECT_EQ(store->state(), State::signedOut());
    EXPECT_EQ(store->error(), QStringLiteral("Your account was deleted."));
    EXPECT_EQ(sync->error(), QStringLiteral("Couldn't save your profile: Back soon."));
    EXPECT_EQ(local(), UserProfile{}) << "the sign-out empties the profile";
}

TEST_F(ProfileSyncTest, NewRegionReloadsTheAccountBeforeSavingEnds)
{
    setServerProfile(profile(QStringLiteral("Ann"), QStringLiteral("GB")));
    loadAndSettle();
    const auto accountLoads = [&] { return backend.requests("v1/me").size(); };
    qsizetype loadsWhenDone = -1;
    QObject::connect(sync.get(), &ProfileSync::isSavingChanged, sync.get(), [&] {
        if (!sync->isSaving())
            loadsWhenDone = accountLoads();
    });

    const qsizetype before = accountLoads();
    appSettings->setRegion(QStringLiteral("JP"));
    settle();
    letRest();
    EXPECT_EQ(loadsWhenDone, before + 1);
    EXPECT_EQ(model->me()->user.profile->region, QStringLiteral("JP"));

    // The same region: no reload.
    editName(QStringLiteral("Anna"));
    letRest();
    EXPECT_EQ(loadsWhenDone, before + 1);
    EXPECT_EQ(uploads().size(), 2);
}

TEST_F(ProfileSyncTest, EditTypedDuringAnUploadStaysAndGoesUpNext)
{
    holdUploadOfName(QStringLiteral("Anna"));
    if (HasFatalFailure())
        return;

    appSettings->setDisplayName(QStringLiteral("Anna Bell"));
    QCoreApplication::processEvents();
    backend.releaseHeld();
    settle();
    EXPECT_EQ(appSettings->displayName(), QStringLiteral("Anna Bell"));
    EXPECT_EQ(sync->lastSynced()->name, QStringLiteral("Anna"));

    letRest();
    ASSERT_EQ(uploads().size(), 2);
    EXPECT_EQ(uploads()[1].value("name").toString(), QStringLiteral("Anna Bell"));
    EXPECT_EQ(sync->lastSynced()->name, QStringLiteral("Anna Bell"));
}

// An upload still under way when the account changes must not put the first account's profile
// into the next account's settings.
TEST_F(ProfileSyncTest, UploadAnsweredAfterAnAccountSwitchIsDropped)
{
    holdUploadOfName(QStringLiteral("Anna"));
    if (HasFatalFailure())
        return;

    // Bob's account holds no profile yet.
    auto bobs = backend.account(bobId);
    bobs.profile.reset();
    backend.setAccount(bobId, bobs);
    switchToBob();
    ASSERT_TRUE(waitUntil([&] { return model->me().has_value() && model->me()->user.id == bobId; }));
    backend.releaseHeld();
    settle();

    EXPECT_FALSE(sync->isSaving());
    EXPECT_EQ(local(), UserProfile{});
    EXPECT_EQ(sync->lastSynced(), std::nullopt);
    EXPECT_EQ(model->me()->user.profile, std::nullopt);
    EXPECT_FALSE(sync->error().has_value());
}

// A sync destroyed while it waits (edits resting, an upload at the backend, the account reload a
// new region asks for): each wait ends, and nothing reaches the settings, the synced copy or the
// account's profile for the sync that has gone.
TEST_F(ProfileSyncTest, DestroyedWhileItWaitsItResumesNothing)
{
    setServerProfile(profile(QStringLiteral("Ann")));
    loadAndSettle();
    const auto remake = [&] { sync = std::make_unique<ProfileSync>(*appSettings, *model, *appStore, clock); };

    // Resting edits: the wait ends with the sync, and no upload follows.
    editName(QStringLiteral("Anna"));
    ASSERT_TRUE(sync->uploadPending());
    sync.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(clock->nextDeadline());
    clock->advance(ProfileSync::kDebounce);
    QCoreApplication::processEvents();
    EXPECT_TRUE(uploads().isEmpty());

    // An upload held at the backend.
    remake();
    setLocalQuietly(profile(QStringLiteral("Anna B")));
    backend.script("v1/me/profile", Behaviour::hold());
    auto uploading = sync->save();
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    sync.reset();
    backend.releaseHeld();
    EXPECT_EQ(runTask(std::move(uploading)), false);
    remake();
    EXPECT_EQ(sync->lastSynced(), profile(QStringLiteral("Ann")));
    EXPECT_EQ(model->me()->user.profile, profile(QStringLiteral("Ann")));
    EXPECT_EQ(local(), profile(QStringLiteral("Anna B")));

    // Stored with a new region, the account's reload held.
    setLocalQuietly(profile(QStringLiteral("Ann"), QStringLiteral("JP")));
    backend.script("v1/me", Behaviour::hold());
    auto moving = sync->save();
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    sync.reset();
    backend.releaseHeld();
    ASSERT_TRUE(runTask(std::move(moving)));
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    EXPECT_EQ(model->me()->user.profile->region, QStringLiteral("JP"));
}
