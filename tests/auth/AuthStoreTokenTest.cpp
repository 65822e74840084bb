// Access tokens, their renewal, sign-out and the restore at start, end to end against the local
// auth service.
#include "AuthTestSupport.h"

using namespace daloro;
using namespace daloro::test;

namespace {

const QString kBo = QStringLiteral("bo@example.com");
// The wording is spelled out here, so a change to the text users see makes
// RefusedRenewalSignsOutOnce fail.
const QString kExpired = QStringLiteral("Your session has expired. Sign in again.");

// Two accounts exist in every case: Ann signs in first, and Bo stands for another account that
// takes over or has mail pending.
class AuthStoreTokens : public AuthServiceTest
{
protected:
    void SetUp() override
    {
        // The base goes first because it starts the service that addUser() relies on, and creates
        // the client and settings.
        AuthServiceTest::SetUp();
        annId = emulator.addUser(kAnn, kPassword);
        boId = emulator.addUser(kBo, kPassword);
    }

    // A store signed in as `email` with an access token that lives `lifetime` seconds.
    std::unique_ptr<AuthStore> signedInStore(const QString &email, int lifetime)
    {
        // The lifetime is set before the sign-in because the token issued there has to carry it.
        // Clearing the requests afterwards means requestCount() sees just what the case itself
        // causes; the base has already put `changes` back to zero.
        emulator.setAccessTokenLifetime(lifetime);
        auto store = AuthServiceTest::signedInStore(email);
        emulator.clearRequests();
        return store;
    }

    // Reads the keyring directly instead of asking the store, so comparing it with
    // store->session() shows that memory and keyring agree. Missing and unreadable items both give
    // nullopt, which is why cases that expect an empty keyring look at secrets.string() instead.
    std::optional<AuthSession> keyringSession()
    {
        const auto text = secrets.string(QString::fromLatin1(AuthStore::kSessionAccount));
        return text ? AuthSession::fromJson(text->toUtf8()) : std::nullopt;
    }

    // Tells whose token it is. The other fields of the session can stay empty, since userId()
    // takes the id from the access token alone.
    static std::optional<QString> userOf(const QString &accessToken)
    {
        AuthSession session;
        session.accessToken = accessToken;
        return session.userId();
    }

    // Ids as the service returned them. Comparisons lower-case them first because userId() gives
    // the id in lower case.
    QString annId;
    QString boId;
};

} // namespace

TEST_F(AuthStoreTokens, RenewsOnlyWhenCloseToExpiryOrForced)
{
    // The 65 and 55 second cases bracket the renewal limit: with 65 seconds left the token is
    // handed out as it is, with 55 it is renewed first. The last case shows that `force` renews
    // even with an hour left.
    struct Case
    {
        int lifetime;
        bool force;
        bool renews;
    };
    for (const Case c :
         {Case{3600, false, false}, Case{65, false, false}, Case{55, false, true}, Case{3600, true, true}}) {
        auto store = signedInStore(kAnn, c.lifetime);
        // A copy, since a renewal replaces the session in the store and the old refresh token is
        // needed for the comparison below.
        const AuthSession before = *store->session();
        const auto token = await(store->accessToken(c.force));
        ASSERT_TRUE(token.ok()) << c.lifetime;
        EXPECT_EQ(requestCount(QStringLiteral("/token")), c.renews ? 1 : 0) << c.lifetime;
        // Refresh tokens rotate on every renewal.
        EXPECT_EQ(store->session()->refreshToken != before.refreshToken, c.renews) << c.lifetime;
        EXPECT_EQ(token.value(), store->session()->accessToken);
        // The keyring has to follow each rotation. If it kept the replaced refresh token, the next
        // start would restore an outdated session.
        EXPECT_EQ(keyringSession(), store->session());
        EXPECT_EQ(store->session()->email, kAnn);
        EXPECT_EQ(changes, 0) << "a renewal is not a change of account";
    }
}

TEST_F(AuthStoreTokens, ConcurrentCallersShareOneRenewal)
{
    // Ten seconds is below the renewal limit, so the unforced calls need a renewal as well.
    auto store = signedInStore(kAnn, 10);
    // A QCoro task starts running when it is called, so all three calls are under way before the
    // first await lets the event loop deliver an answer. Awaiting each call in turn would not test
    // sharing.
    auto first = store->accessToken(false);
    auto second = store->accessToken(false);
    auto forced = store->accessToken(true);
    const auto a = await(std::move(first));
    const auto b = await(std::move(second));
    const auto c = await(std::move(forced));
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    // The forced call joins the running renewal too, since that already brings a fresh token.
    EXPECT_EQ(requestCount(QStringLiteral("/token")), 1);
    EXPECT_EQ(a.value(), store->session()->accessToken);
    EXPECT_EQ(b.value(), a.value());
    EXPECT_EQ(c.value(), a.value());
    EXPECT_EQ(keyringSession(), store->session());
}

TEST_F(AuthStoreTokens, RefusedRenewalSignsOutOnce)
{
    auto store = signedInStore(kAnn, 10);
    // Revoking after the sign-in leaves the access token valid for its ten seconds but makes the
    // renewal fail with a real answer from the service. Such a refusal ends the session, unlike
    // the silence in UnreachableServiceKeepsTheSession.
    emulator.revokeRefreshTokens(kAnn);
    auto starter = store->accessToken(false);
    auto joiner = store->accessToken(false);
    const auto started = await(std::move(starter));
    const auto joined = await(std::move(joiner));

    EXPECT_EQ(started.error(), AuthError::signedOut());
    // A caller that joined gets the service's own refusal.
    EXPECT_EQ(joined.error().kind(), AuthError::Kind::server);
    EXPECT_EQ(store->state(), State::signedOut());
    EXPECT_EQ(store->error(), kExpired);
    EXPECT_EQ(store->session(), std::nullopt);
    EXPECT_EQ(secrets.string(QString::fromLatin1(AuthStore::kSessionAccount)), std::nullopt);
    // Two callers failed, but the account changed once.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(AuthError::signedOut().message(), QStringLiteral("Sign in to continue."));
    EXPECT_EQ(await(store->accessToken(false)).error(), AuthError::signedOut());
}

TEST_F(AuthStoreTokens, UnreachableServiceKeepsTheSession)
{
    // Thirty seconds is little enough to trigger a renewal and long enough for the old token to
    // remain valid through both time-outs.
    auto store = signedInStore(kAnn, 30);
    const AuthSession before = *store->session();
    emulator.setSilent(true);
    // The silent service never answers: a short limit shows the same as the usual one.
    auth->setTimeouts(300ms, 300ms);
    // Not forced and not yet expired: the old token still serves.
    EXPECT_EQ(await(store->accessToken(false)).valueOr(QString()), before.accessToken);
    // A forced call does not fall back to the old token, because the caller asked for a new one.
    const auto forced = await(store->accessToken(true));
    ASSERT_FALSE(forced.ok());
    EXPECT_EQ(forced.error().kind(), AuthError::Kind::unavailable);
    EXPECT_EQ(store->state(), State::signedIn(kAnn));
    EXPECT_EQ(store->session(), before);
    EXPECT_EQ(changes, 0);

    // Once expired, the failure reaches the caller; still nobody is signed out.
    AuthSession expired = before;
    // Only the expiry differs from the good session. Storing it in the keyring lets a new store
    // restore it as if the app had started after the token ran out.
    expired.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-10);
    secrets.set(QString::fromUtf8(expired.toJson()), QString::fromLatin1(AuthStore::kSessionAccount));
    auto restarted = makeStore();
    EXPECT_EQ(await(restarted->accessToken(false)).error().kind(), AuthError::Kind::unavailable);
    EXPECT_EQ(restarted->state(), State::signedIn(kAnn));
}

TEST_F(AuthStoreTokens, RenewalFinishingAfterASignOutChangesNothing)
{
    // The late answer is tried both ways: a renewed session that must not be stored, and a refusal
    // that must not sign out a second time.
    for (const bool refused : {false, true}) {
        auto store = signedInStore(kAnn, 10);
        if (refused)
            emulator.revokeRefreshTokens(kAnn);
        // The request is under way but its answer needs the event loop, which does not run again
        // until the await below. The sign-out therefore comes first in both rounds.
        auto renewal = store->accessToken(false);
        // The account is deleted while the renewal is on its way.
        store->signOutLocally(QStringLiteral("Your account was deleted."));
        const auto result = await(std::move(renewal));

        EXPECT_EQ(result.error(), AuthError::signedOut()) << refused;
        EXPECT_EQ(requestCount(QStringLiteral("/token")), 1) << refused;
        EXPECT_EQ(store->state(), State::signedOut()) << refused;
        // The reason given at sign-out stays; a late refusal must not replace it with the expiry
        // text.
        EXPECT_EQ(store->error(), QStringLiteral("Your account was deleted.")) << refused;
        EXPECT_EQ(store->session(), std::nullopt) << refused;
        // Writing the renewed session now would bring the deleted account back at the next start.
        EXPECT_EQ(secrets.string(QString::fromLatin1(AuthStore::kSessionAccount)), std::nullopt) << refused;
        EXPECT_EQ(changes, 1) << refused;
    }
}

TEST_F(AuthStoreTokens, RenewalFinishingAfterANewerSignInServesTheNewAccount)
{
    auto store = signedInStore(kAnn, 30);
    const AuthSession ann = *store->session();
    // Ann's renewal gets no answer until it times out; meanwhile Bo signs in.
    emulator.setSilent(true);
    auto renewal = store->accessToken(false);
    // Silence may be lifted only once the service has received Ann's request; otherwise that
    // request could be answered normally and the case would test nothing.
    ASSERT_TRUE(waitUntil([&] { return requestCount(QStringLiteral("/token")) == 1; }));
    emulator.setSilent(false);
    await(store->signIn(kBo, kPassword));
    ASSERT_EQ(store->state(), State::signedIn(kBo));
    const AuthSession bo = *store->session();

    const auto token = await(std::move(renewal));
    ASSERT_TRUE(token.ok()) << token.error().message().toStdString();
    // Ann's token is still within its thirty seconds, and an unforced call normally falls back to
    // it when the service is unreachable. Here that would hand Bo's session a token of Ann's.
    EXPECT_NE(token.value(), ann.accessToken);
    // Bo's token also lives thirty seconds and so is itself due for renewal. The check therefore
    // goes by user id rather than by the exact token.
    EXPECT_EQ(userOf(token.value()), boId.toLower());
    EXPECT_EQ(store->state(), State::signedIn(kBo));
    EXPECT_EQ(store->session()->email, kBo);
    EXPECT_EQ(keyringSession(), store->session());
    EXPECT_EQ(changes, 1); // Bo's sign-in; nobody was signed out
    Q_UNUSED(bo);
}

TEST_F(AuthStoreTokens, SignOutEndsTheSessionHereAndAtTheService)
{
    auto store = signedInStore(kAnn, 3600);
    // Kept because the store drops its session on sign-out, while the header check and the refresh
    // attempt below still need the tokens.
    const AuthSession session = *store->session();
    // The pending change and the old error give the sign-out something to clear, so the checks on
    // settings, keyring and error below have meaning.
    store->setEmailChange(AuthStore::PendingEmailChange{QStringLiteral("new@example.com"),
                                                        QStringLiteral("v"), false, std::nullopt});
    store->setError(QStringLiteral("an old error"));
    await(store->signOut());

    EXPECT_EQ(requestCount(QStringLiteral("/logout")), 1);
    EXPECT_EQ(emulator.requests().last().headers.value("authorization"),
              "Bearer " + session.accessToken.toUtf8());
    EXPECT_EQ(store->state(), State::signedOut());
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_EQ(store->emailChange(), std::nullopt);
    EXPECT_FALSE(settings->contains(QLatin1String(AuthStore::kPendingEmailChangeKey)));
    EXPECT_EQ(secrets.string(QString::fromLatin1(AuthStore::kPendingChangeVerifierAccount)), std::nullopt);
    EXPECT_EQ(secrets.string(QString::fromLatin1(AuthStore::kSessionAccount)), std::nullopt);
    EXPECT_EQ(changes, 1);
    // The old refresh token no longer works, so the session has ended at the service and not just
    // on this machine.
    EXPECT_FALSE(await(auth->refresh(session)).ok());

    // Without a session nothing is sent, and the local sign-out still runs.
    emulator.clearRequests();
    await(store->signOut());
    EXPECT_TRUE(emulator.requests().isEmpty());
    // accountChanged is emitted even though nobody was signed in, so listeners must cope with a
    // repeated sign-out.
    EXPECT_EQ(changes, 2);
}

TEST_F(AuthStoreTokens, SignOutWithoutAnAnswerStillSignsOut)
{
    auto store = signedInStore(kAnn, 3600);
    emulator.setSilent(true);
    // The wait ends at the client's three second limit, well inside the fifteen seconds await()
    // allows. The failed request is not reported as an error.
    await(store->signOut());
    EXPECT_EQ(store->state(), State::signedOut());
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_EQ(changes, 1);
}

TEST_F(AuthStoreTokens, RestoreAtStart)
{
    // Declared outside the block so that it outlives the first store. The next store can then
    // learn of the session from the keyring alone.
    AuthSession saved;
    {
        auto store = signedInStore(kAnn, 3600);
        saved = *store->session();
        // A pending e-mail sign-in left over from before does not win over a session.
        await(store->sendPasswordReset(kBo));
    }
    auto restored = makeStore();
    int restoredChanges = 0;
    QObject::connect(restored.get(), &AuthStore::accountChanged, restored.get(), [&] { ++restoredChanges; });
    // No event loop runs between makeStore() and this check, so the restore has to be complete
    // when the constructor returns.
    EXPECT_EQ(restored->state(), State::signedIn(kAnn));
    EXPECT_EQ(restored->session(), saved);
    EXPECT_EQ(restored->userId(), annId.toLower());
    EXPECT_TRUE(settings->contains(QLatin1String(AuthStore::kPendingEmailSignInKey)));
    EXPECT_EQ(restoredChanges, 0);

    // Without restoring, the session is not read.
    EXPECT_EQ(makeStore(false)->state(), State::awaitingEmail(kBo, AuthStore::EmailPurpose::resetPassword));

    // While another sign-in runs, nobody counts as signed in, even with a session still set.
    restored->signInWithGoogle();
    // The opener from makeStore() just records the address, so no browser opens and the Google
    // sign-in stays pending until it is cancelled below.
    EXPECT_EQ(restored->userId(), std::nullopt);
    EXPECT_EQ(restored->displayName(), std::nullopt);
    restored->cancelGoogleSignIn();
}

TEST_F(AuthStoreTokens, RestoreSkipsWhatDoesNotRead)
{
    // An unreadable session falls back to the pending e-mail flow and is left where it is.
    secrets.set(QStringLiteral("{not json"), QString::fromLatin1(AuthStore::kSessionAccount));
    // The temporary store lives until the end of the full expression, so it outlasts the task that
    // await() runs on it.
    await(makeStore()->sendPasswordReset(kAnn));
    auto store = makeStore();
    EXPECT_EQ(store->state(), State::awaitingEmail(kAnn, AuthStore::EmailPurpose::resetPassword));
    EXPECT_EQ(secrets.string(QString::fromLatin1(AuthStore::kSessionAccount)), QStringLiteral("{not json"));

    // With a good session, an unreadable pending e-mail change is dropped.
    AuthSession session;
    // Placeholder tokens are enough: restoring does not need a readable user id, and with an hour
    // left no renewal is due.
    session.accessToken = QStringLiteral("a");
    session.refreshToken = QStringLiteral("r");
    session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
    session.email = kAnn;
    secrets.set(QString::fromUtf8(session.toJson()), QString::fromLatin1(AuthStore::kSessionAccount));
    settings->setValue(QLatin1String(AuthStore::kPendingEmailChangeKey), QByteArray("not json"));
    auto withSession = makeStore();
    // The unreadable change costs only itself, and the session also wins over Ann's password reset
    // still pending from above.
    EXPECT_EQ(withSession->state(), State::signedIn(kAnn));
    EXPECT_EQ(withSession->emailChange(), std::nullopt);
    EXPECT_FALSE(settings->contains(QLatin1String(AuthStore::kPendingEmailChangeKey)));
}
