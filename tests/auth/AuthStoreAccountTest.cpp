// Changing the password and the e-mail address of a signed-in account, end to end against the
// local auth service.
#include "AuthTestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace daloro;
using namespace daloro::test;

namespace {

// Trimmed and in lower case, so it can be compared directly with the address the store keeps.
const QString kNew = QStringLiteral("ann.new@example.com");

// Each test starts with kAnn registered at the emulator and signed in through store. An e-mail
// change then advances by codes, by links or by a renewal, and those that succeed end in
// expectChangeCompleted(), which compares memory, settings and keyring.
class AuthStoreAccount : public AuthServiceTest
{
protected:
    void SetUp() override
    {
        AuthServiceTest::SetUp();
        emulator.addUser(kAnn, kPassword);
        store = signedInStore(kAnn);
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test dereferences
        // a store that never signed in.
        ASSERT_FALSE(HasFailure()) << "the account must be signed in";
    }

    void TearDown() override { store.reset(); }

    // A finished change must show in the state, the session and the kept copies alike. The pending
    // entry has to be gone too, or the next start would load a change that is already done.
    void expectChangeCompleted()
    {
        EXPECT_EQ(store->state(), State::signedIn(kNew));
        EXPECT_EQ(store->emailChange(), std::nullopt);
        EXPECT_EQ(store->session()->email, kNew);
        EXPECT_FALSE(settings->contains(QLatin1String(AuthStore::kPendingEmailChangeKey)));
        const auto stored = secrets.string(QString::fromLatin1(AuthStore::kSessionAccount));
        ASSERT_TRUE(stored.has_value());
        // Comparing the parsed keyring entry with the live session shows that a restart would load
        // the new address, not the old one.
        EXPECT_EQ(AuthSession::fromJson(stored->toUtf8()), store->session());
        // The counter is for a change of user; the sign-out in a later test raises it to 1, a new
        // address must not.
        EXPECT_EQ(changes, 0) << "the same user is still signed in";
    }

    std::unique_ptr<AuthStore> store;
};

} // namespace

TEST_F(AuthStoreAccount, PasswordChange)
{
    ASSERT_TRUE(await(store->changePassword(QStringLiteral("secret-2"))).ok());
    // These sign-ins go to the service directly, so they test the password it holds without
    // touching the store's own session.
    EXPECT_FALSE(await(auth->signIn(kAnn, kPassword)).ok());
    EXPECT_TRUE(await(auth->signIn(kAnn, QStringLiteral("secret-2"))).ok());

    const auto same = await(store->changePassword(QStringLiteral("secret-2")));
    ASSERT_FALSE(same.ok());
    EXPECT_EQ(same.error().message(),
              QStringLiteral("That's already your password. Choose a different one."));

    // With no session left the call must answer with the signed-out error instead of reaching for
    // an account.
    store->signOutLocally();
    EXPECT_EQ(await(store->changePassword(QStringLiteral("secret-3"))).error(), AuthError::signedOut());
}

TEST_F(AuthStoreAccount, EmailChangeInputIsCheckedFirst)
{
    // Drops what SetUp() caused, so the emptiness check below covers this test's calls alone.
    emulator.clearRequests();
    const std::pair<const char *, const char *> cases[] = {
        {"ann.example.com", "Enter your email address."},
        {"  ANN@Example.com ", "That's already your email."},
    };
    for (const auto &[typed, message] : cases) {
        const auto result = await(store->requestEmailChange(QString::fromLatin1(typed)));
        ASSERT_FALSE(result.ok()) << typed;
        EXPECT_EQ(result.error(), AuthError::server(QString::fromLatin1(message))) << typed;
    }
    // Without a pending change a code is not looked at.
    EXPECT_TRUE(await(store->confirmEmailChange(QStringLiteral("123456"))).ok());
    EXPECT_TRUE(emulator.requests().isEmpty());
    EXPECT_EQ(store->emailChange(), std::nullopt);
}

TEST_F(AuthStoreAccount, EmailChangeConfirmedByCodesFromBothAddresses)
{
    // The surrounding blanks and the newline must be gone before the address is kept and sent.
    ASSERT_TRUE(await(store->requestEmailChange(QStringLiteral("  ") + kNew + QStringLiteral("\n"))).ok());
    ASSERT_TRUE(store->emailChange().has_value());
    EXPECT_EQ(store->emailChange()->email, kNew);
    EXPECT_FALSE(store->emailChange()->halfConfirmed);

    // Without its blanks this is 12345, five digits, which is too short to be a code.
    const auto tooShort = await(store->confirmEmailChange(QStringLiteral("12 34 5")));
    EXPECT_EQ(tooShort.error(), AuthError::server(QStringLiteral("Enter the code from the email.")));

    // The current address's code: refused for the new address, accepted for the signed-in one.
    const QString current = lastCode(kAnn, QStringLiteral("email_change_current"));
    // The two requests counted below must both come from the single confirmation that follows.
    emulator.clearRequests();
    // A code such as 123456 is passed as "12 34 56"; the token in the request must come out
    // without the blanks.
    ASSERT_TRUE(await(store->confirmEmailChange(current.left(2) + QStringLiteral(" ") + current.mid(2, 2) +
                                                QStringLiteral(" ") + current.mid(4)))
                    .ok());
    // The user doesn't say which mailbox a code came from, so one call may need two requests: the
    // new address first, then the signed-in one.
    ASSERT_EQ(emulator.requests().size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(emulator.requests()[0].body).object().value("email").toString(), kNew);
    // Comparing the whole object also rules out extra fields in the request.
    EXPECT_EQ(QJsonDocument::fromJson(emulator.requests()[1].body).object(),
              (QJsonObject{{"type", "email_change"}, {"email", kAnn}, {"token", current}}));
    ASSERT_TRUE(store->emailChange().has_value());
    EXPECT_TRUE(store->emailChange()->halfConfirmed);
    // One code of two changes nothing yet: the account keeps its old address until the other
    // mailbox has confirmed as well.
    EXPECT_EQ(store->state(), State::signedIn(kAnn));

    // Typed in full-width digits, as a CJK input method types them.
    ASSERT_TRUE(
        await(store->confirmEmailChange(fullWidthDigits(lastCode(kNew, QStringLiteral("email_change_new")))))
            .ok());
    expectChangeCompleted();
}

TEST_F(AuthStoreAccount, EmailChangeConfirmedByLinksAcrossARestart)
{
    ASSERT_TRUE(await(store->requestEmailChange(kNew)).ok());
    const QString verifier = store->emailChange()->verifier;
    // Writes the settings to disk first; otherwise the verifier might be missing from the file
    // just because nothing had been written yet.
    settings->sync();
    QFile file(settings->fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QString::fromUtf8(file.readAll()).contains(verifier)) << "the verifier is a secret";

    await(store->handleUrl(lastLink(kAnn, QStringLiteral("email_change_current"))));
    ASSERT_TRUE(store->emailChange().has_value());
    EXPECT_TRUE(store->emailChange()->halfConfirmed);
    EXPECT_EQ(store->emailChange()->error, std::nullopt);

    // The pending change, verifier included, survives a restart.
    store = makeStore();
    // The replaced store took its signal connection with it, so the new one has to be connected or
    // the count of 0 would prove nothing.
    countChanges(*store);
    ASSERT_TRUE(store->emailChange().has_value());
    EXPECT_EQ(store->emailChange()->verifier, verifier);
    EXPECT_TRUE(store->emailChange()->halfConfirmed);

    // This store never requested the change itself; it can finish it just from what was kept.
    await(store->handleUrl(lastLink(kNew, QStringLiteral("email_change_new"))));
    expectChangeCompleted();
}

TEST_F(AuthStoreAccount, FailedChangeLinkIsKeptForTheEmailChangeDialog)
{
    ASSERT_TRUE(await(store->requestEmailChange(kNew)).ok());
    // The error comes in the fragment, after the #, and its plus signs stand for blanks, as the
    // expected text shows.
    await(store->handleUrl(QUrl(QStringLiteral("daloro://"
                                               "auth-callback#error=access_denied&error_code=otp_expired&"
                                               "error_description=Email+link+is+invalid+or+has+expired"))));
    ASSERT_TRUE(store->emailChange().has_value());
    EXPECT_EQ(store->emailChange()->error, QStringLiteral("Email link is invalid or has expired"));
    EXPECT_FALSE(store->emailChange()->halfConfirmed);
    EXPECT_EQ(store->state(), State::signedIn(kAnn));
    // The failure belongs to the pending change, so the store's general error stays empty and the
    // user stays signed in.
    EXPECT_EQ(store->error(), std::nullopt);

    // A later half confirmation clears it.
    await(store->handleUrl(lastLink(kAnn, QStringLiteral("email_change_current"))));
    EXPECT_TRUE(store->emailChange()->halfConfirmed);
    EXPECT_EQ(store->emailChange()->error, std::nullopt);
}

TEST_F(AuthStoreAccount, ChangeConfirmedElsewhereIsNoticedOnRenewal)
{
    ASSERT_TRUE(await(store->requestEmailChange(kNew)).ok());
    // Both links opened on another device: this application never sees them.
    EXPECT_FALSE(lastLink(kAnn, QStringLiteral("email_change_current")).isEmpty());
    // Neither callback is passed to handleUrl(), which is why the change is still pending here
    // although the service has finished it.
    EXPECT_FALSE(lastLink(kNew, QStringLiteral("email_change_new")).isEmpty());
    ASSERT_TRUE(store->emailChange().has_value());

    await(store->refreshPendingEmailChange());
    expectChangeCompleted();

    // With nothing pending, nothing is asked.
    emulator.clearRequests();
    await(store->refreshPendingEmailChange());
    EXPECT_TRUE(emulator.requests().isEmpty());
}

TEST_F(AuthStoreAccount, ChangeFinishingAfterASignOutSignsNobodyIn)
{
    ASSERT_TRUE(await(store->requestEmailChange(kNew)).ok());
    await(store->handleUrl(lastLink(kAnn, QStringLiteral("email_change_current"))));
    // The task is started but not awaited, so the sign-out below runs before the service's answer
    // can be handled.
    auto confirming = store->confirmEmailChange(lastCode(kNew, QStringLiteral("email_change_new")));
    store->signOutLocally();
    // The confirmation itself still reports success; what must not happen is that its session is
    // stored.
    EXPECT_TRUE(await(std::move(confirming)).ok());

    EXPECT_EQ(store->state(), State::signedOut());
    EXPECT_EQ(store->session(), std::nullopt);
    EXPECT_EQ(secrets.string(QString::fromLatin1(AuthStore::kSessionAccount)), std::nullopt);
    // The sign-out is the one change; a late sign-in would make it two.
    EXPECT_EQ(changes, 1);
}

TEST_F(AuthStoreAccount, ChangeRequestFinishingAfterASignOutLeavesNothingPending)
{
    // Left unawaited so that the sign-out overtakes the request.
    auto requesting = store->requestEmailChange(kNew);
    store->signOutLocally();
    EXPECT_EQ(await(std::move(requesting)).error(), AuthError::signedOut());

    // Nothing of the signed-out account's change is kept for whoever signs in next.
    EXPECT_EQ(store->emailChange(), std::nullopt);
    EXPECT_FALSE(settings->contains(QLatin1String(AuthStore::kPendingEmailChangeKey)));
    EXPECT_EQ(secrets.string(QString::fromLatin1(AuthStore::kPendingChangeVerifierAccount)), std::nullopt);
    emulator.addUser(QStringLiteral("bo@example.com"), kPassword);
    await(store->signIn(QStringLiteral("bo@example.com"), kPassword));
    ASSERT_EQ(store->state(), State::signedIn(QStringLiteral("bo@example.com")));
    // A fresh store reads what was kept on disk and in the keyring, so a leftover change would
    // show up here under the next account.
    EXPECT_EQ(makeStore()->emailChange(), std::nullopt);
}
