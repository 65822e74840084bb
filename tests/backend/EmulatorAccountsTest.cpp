// The backend emulator's accounts, as the application's tests and a person trying the program use
// them: one per user.
#include "BackendTestSupport.h"

#include "backend/UserProfile.h"
#include "core/Clock.h"

using namespace daloro;
using namespace daloro::test;
using daloro::emu::BackendEmulator;

namespace {

using EmulatorAccountsTest = BackendTest;

// The emulator keeps an account per user: each one's profile, plan, metered time and deleted state.
// account() and setAccount() mean the user who called last; before anyone called, the account new
// users start from.
TEST_F(EmulatorAccountsTest, EachUserHasAnAccountOfTheirOwn)
{
    FakeClock clock;
    emulator.setClock([&clock] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now()).count());
    });
    BackendEmulator::Account start = emulator.account();
    start.planName = QStringLiteral("pro");
    emulator.setAccount(start);
    FakeTokens bobTokens;
    BackendClient ann = client();
    const BackendClient bob(emulator.baseUrl(), bobTokens.provider(), QStringLiteral("DEVICE-2"));

    UserProfile profile;
    profile.name = QStringLiteral("Ann");
    ASSERT_TRUE(run(ann.updateProfile(profile)).ok());
    const auto grant = run(ann.startStream(AudioSource::meeting));
    ASSERT_TRUE(grant.ok());
    clock.advance(std::chrono::seconds(30));
    EXPECT_TRUE(runTask(ann.endStream(grant->streamId)));

    const auto annMe = run(ann.fetchAccountSnapshot());
    const auto bobMe = run(bob.fetchAccountSnapshot());
    ASSERT_TRUE(annMe.ok() && bobMe.ok());
    EXPECT_EQ(annMe->plan.name, QStringLiteral("pro"));
    EXPECT_EQ(bobMe->plan.name, QStringLiteral("pro")) << "made from the default account";
    EXPECT_EQ(annMe->usage.speechSecondsUsed, 30);
    EXPECT_EQ(bobMe->usage.speechSecondsUsed, 0);
    ASSERT_TRUE(annMe->user.profile.has_value());
    EXPECT_EQ(annMe->user.profile->name, QStringLiteral("Ann"));
    EXPECT_FALSE(bobMe->user.profile.has_value());

    // Bob called last.
    BackendEmulator::Account bobs = emulator.account();
    EXPECT_EQ(bobs.usedSeconds, 0);
    bobs.planName = QStringLiteral("max");
    emulator.setAccount(bobs);
    EXPECT_EQ(run(bob.fetchAccountSnapshot())->plan.name, QStringLiteral("max"));
    EXPECT_EQ(emulator.account(tokens.state->userId).planName, QStringLiteral("pro"));

    emulator.deleteUser(tokens.state->userId);
    const auto gone = run(ann.fetchAccountSnapshot());
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().code(), QStringLiteral("ACCOUNT_DELETED"));
    EXPECT_TRUE(run(bob.fetchAccountSnapshot()).ok());
}

} // namespace
