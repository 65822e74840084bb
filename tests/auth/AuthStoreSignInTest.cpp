// Signing in with a password, signing up, e-mailed codes and links, password reset and Google
// sign-in, end to end against the local auth service.
#include "AuthTestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

using namespace daloro;
using namespace daloro::test;

namespace {

using Purpose = AuthStore::EmailPurpose;

// Unlike a fixture with a signed-in account, this one leaves each test to build its own store, so
// a test can prepare the emulator first or build a second store to play a restart. The helpers
// record what listeners saw and what reached the settings file.
class AuthStoreSignIn : public AuthServiceTest
{
protected:
    // Counts account changes and remembers the state each one saw.
    void watchChanges(AuthStore &store)
    {
        // The store is also the context object, so the connection ends with it and the lambda
        // can't run on a destroyed store. Reading the state inside the signal shows whether it was
        // already final when listeners were told.
        QObject::connect(&store, &AuthStore::accountChanged, &store,
                         [this, &store] { statesAtChange.append(store.state()); });
    }

    // Syncs before reading so the text is current. An unreadable file gives an empty string, so
    // callers should also check for something that must be there before relying on a text being
    // absent.
    QString settingsFileText()
    {
        settings->sync();
        QFile file(settings->fileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    // Belongs to the fixture, not to a store, so a test that builds several stores has to clear it
    // between them.
    QList<State> statesAtChange;
};

} // namespace

TEST_F(AuthStoreSignIn, PasswordSignInCompletesOnceAndIsKept)
{
    const QString userId = emulator.addUser(kAnn, kPassword);
    auto store = makeStore();
    watchChanges(*store);

    await(store->signIn(QStringLiteral("  ann@example.com\n"), kPassword));

    EXPECT_EQ(store->state(), State::signedIn(kAnn));
    EXPECT_EQ(store->error(), std::nullopt);
    // Listeners must hear of a sign-in once, and by then the state must already name the account;
    // a signal sent earlier would have recorded another state here.
    ASSERT_EQ(statesAtChange.size(), 1);
    EXPECT_EQ(statesAtChange[0], State::signedIn(kAnn));
    // The store gives the id in lower case, whatever case the service used.
    EXPECT_EQ(store->userId(), userId.toLower());
    // The address was typed with blanks and a newline around it; the request must carry it
    // trimmed.
    EXPECT_EQ(QJsonDocument::fromJson(emulator.requests().last().body).object().value("email").toString(),
              kAnn);
    const auto stored = secrets.string(QString::fromLatin1(AuthStore::kSessionAccount));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(AuthSession::fromJson(stored->toUtf8()), store->session());
}

TEST_F(AuthStoreSignIn, InputIsCheckedBeforeAnythingIsSent)
{
    auto store = makeStore();
    // Three kinds of unusable input follow: an address without @, an empty password and an address
    // of blanks. Each must set its own text without sending a request.
    await(store->signIn(QStringLiteral("ann.example.com"), kPassword));
    EXPECT_EQ(store->error(), QStringLiteral("Enter your email address."));
    await(store->signUp(kAnn, QString()));
    EXPECT_EQ(store->error(), QStringLiteral("Enter your password."));
    await(store->sendPasswordReset(QStringLiteral("   ")));
    EXPECT_EQ(store->error(), QStringLiteral("Enter your email address."));
    EXPECT_EQ(store->state(), State::signedOut());
    EXPECT_TRUE(emulator.requests().isEmpty());

    // A password of blanks is the user's business: it is sent as typed.
    await(store->signIn(kAnn, QStringLiteral("   ")));
    EXPECT_EQ(QJsonDocument::fromJson(emulator.requests().last().body).object().value("password").toString(),
              QStringLiteral("   "));
    // No account exists here, so this refusal comes from the service, which confirms that the
    // blanks were sent.
    EXPECT_EQ(store->error(), QStringLiteral("Wrong email or password."));
}

// Runs three failures with and without a pending password reset, six rounds in all. A failed
// sign-in must go back to the code page if a flow was waiting, and to the signed-out form
// otherwise.
TEST_F(AuthStoreSignIn, FailuresShowTheirTextAndReturnToWherePendingFlowIs)
{
    emulator.addUser(kAnn, kPassword);
    // arrange is a callback rather than a value so that the fault is set up inside the round, just
    // before the sign-in it is meant for.
    struct Case
    {
        const char *what;
        std::function<void()> arrange;
        QString expected;
    };
    const Case cases[] = {
        {"wrong password", [] {}, QStringLiteral("Wrong email or password.")},
        {"service error", [this] { emulator.failNext(QStringLiteral("/token"), 500, R"({"msg":"boom"})"); },
         QStringLiteral("The sign-in service isn't answering right now. Try again in a moment.")},
        {"no answer", [this] { emulator.setSilent(true); },
         QStringLiteral("Can't reach the sign-in service. Check your internet connection.")},
    };
    for (const bool withPendingFlow : {false, true}) {
        for (const Case &c : cases) {
            auto store = makeStore();
            if (withPendingFlow) {
                await(store->sendPasswordReset(kAnn));
                ASSERT_EQ(store->state(), State::awaitingEmail(kAnn, Purpose::resetPassword));
            }
            // Has to come after the reset mail was requested; a silent service would otherwise
            // fail that step and the round would never have a pending flow.
            c.arrange();
            await(store->signIn(kAnn, QStringLiteral("wrong-password")));
            // Silence lasts until it is switched off, so without this the next round's reset
            // request would go unanswered too.
            emulator.setSilent(false);
            EXPECT_EQ(store->error(), c.expected) << c.what;
            EXPECT_EQ(store->state(), withPendingFlow ? State::awaitingEmail(kAnn, Purpose::resetPassword)
                                                      : State::signedOut())
                << c.what;
            // A pending flow is kept across stores, so without cancelling it the next makeStore()
            // would start on the code page instead of signed out.
            store->cancelEmailFlow();
        }
    }
}

TEST_F(AuthStoreSignIn, UnconfirmedAccountGetsAFreshConfirmationAndACodePage)
{
    // The last argument registers the account as not yet confirmed, so a correct password alone
    // can't sign it in.
    emulator.addUser(kAnn, kPassword, false);
    auto store = makeStore();
    await(store->signIn(kAnn, kPassword));

    // A single signIn() call goes through the refusal, asks for a new confirmation mail and moves
    // to the code page. The refusal isn't shown as an error, because the user's next step is the
    // code.
    EXPECT_EQ(store->state(), State::awaitingEmail(kAnn, Purpose::confirmAccount));
    EXPECT_EQ(store->error(), std::nullopt);
    const auto resend = emulator.requests().last();
    EXPECT_TRUE(resend.path.endsWith(QStringLiteral("/resend")));
    EXPECT_EQ(QJsonDocument::fromJson(resend.body).object().value("type").toString(),
              QStringLiteral("signup"));

    // Codes are read for their digits, whatever the user put between them.
    const QString code = lastCode(kAnn, QStringLiteral("signup"));
    // A code such as 123456 is passed as "123 - 456" and must reach the service as 123456.
    await(store->verifyCode(code.left(3) + QStringLiteral(" - ") + code.mid(3)));
    EXPECT_EQ(store->state(), State::signedIn(kAnn));
    EXPECT_EQ(QJsonDocument::fromJson(emulator.requests().last().body).object().value("token").toString(),
              code);
}

// A code typed in full-width digits (a CJK input method's) is the same code; a superscript is no
// digit of it.
TEST_F(AuthStoreSignIn, ACodeInFullWidthDigitsIsAccepted)
{
    auto store = makeStore();
    await(store->signUp(kAnn, kPassword));
    ASSERT_EQ(store->state(), State::awaitingEmail(kAnn, Purpose::confirmAccount));
    const QString code = lastCode(kAnn, QStringLiteral("signup"));

    // Six characters but five digits: if the superscript counted as a digit, this would look
    // complete and be sent.
    await(store->verifyCode(QStringLiteral("²") + code.left(5)));
    EXPECT_EQ(store->error(), QStringLiteral("Enter the code from the email."));
    // Now six real digits follow the superscript, so it is skipped and the code is accepted. The
    // token sent must be in plain digits, not in the full-width ones that were typed.
    await(store->verifyCode(QStringLiteral("²") + fullWidthDigits(code)));
    EXPECT_EQ(store->state(), State::signedIn(kAnn));
    EXPECT_EQ(QJsonDocument::fromJson(emulator.requests().last().body).object().value("token").toString(),
              code);
}

TEST_F(AuthStoreSignIn, SignUpConfirmedByCode)
{
    auto store = makeStore();
    watchChanges(*store);
    await(store->signUp(kAnn, kPassword));
    ASSERT_EQ(store->state(), State::awaitingEmail(kAnn, Purpose::confirmAccount));
    // Signing up alone signs nobody in, so listeners must not hear of it yet.
    EXPECT_TRUE(statesAtChange.isEmpty());

    // Two refusals with different texts: five digits are too few to be a code, while six zeros are
    // complete but not the one that was mailed. Neither may leave the code page, as the right code
    // must still work afterwards.
    await(store->verifyCode(QStringLiteral("12345")));
    EXPECT_EQ(store->error(), QStringLiteral("Enter the code from the email."));
    await(store->verifyCode(QStringLiteral("000000")));
    EXPECT_EQ(store->state(), State::awaitingEmail(kAnn, Purpose::confirmAccount));
    EXPECT_EQ(store->error(), QStringLiteral("That code is wrong or has expired."));

    await(store->verifyCode(lastCode(kAnn, QStringLiteral("signup"))));
    EXPECT_EQ(store->state(), State::signedIn(kAnn));
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_EQ(statesAtChange.size(), 1);
    // A pending flow is kept in two places, the settings and the keyring, and both must be
    // cleared; a leftover entry could bring the code page back at the next start.
    EXPECT_FALSE(settings->contains(QLatin1String(AuthStore::kPendingEmailSignInKey)));
    EXPECT_EQ(secrets.string(QString::fromLatin1(AuthStore::kPendingSignInVerifierAccount)), std::nullopt);
}

TEST_F(AuthStoreSignIn, SignUpConfirmedByLinkAfterARestartWithTheVerifierKeptSecret)
{
    {
        // The inner scope destroys this store, which plays the part of quitting the application
        // while the mail is on its way.
        auto store = makeStore();
        await(store->signUp(kAnn, kPassword));
        ASSERT_EQ(store->state(), State::awaitingEmail(kAnn, Purpose::confirmAccount));
    }
    // The verifier stays in the keyring; the settings file only says what the flow is.
    const auto verifier = secrets.string(QString::fromLatin1(AuthStore::kPendingSignInVerifierAccount));
    ASSERT_TRUE(verifier.has_value());
    const QString settingsText = settingsFileText();
    // Finding the key proves that the file was really read; on an empty text the check for the
    // verifier below would pass for nothing.
    EXPECT_TRUE(settingsText.contains(QLatin1String(AuthStore::kPendingEmailSignInKey)));
    EXPECT_FALSE(settingsText.contains(*verifier));

    auto restarted = makeStore();
    // The new store must come up on the code page from the kept flow alone, before any link
    // arrives.
    ASSERT_EQ(restarted->state(), State::awaitingEmail(kAnn, Purpose::confirmAccount));
    const QUrl callback = lastLink(kAnn, QStringLiteral("signup"));
    ASSERT_TRUE(callback.toString().startsWith(QStringLiteral("daloro://auth-callback")))
        << callback.toString().toStdString();
    await(restarted->handleUrl(callback));
    EXPECT_EQ(restarted->state(), State::signedIn(kAnn));
    // The code in the link is exchanged together with the verifier made before the restart, so a
    // newly made one would not do.
    EXPECT_EQ(
        QJsonDocument::fromJson(emulator.requests().last().body).object().value("code_verifier").toString(),
        *verifier);
}

// Signing up with an address that is already taken turns into a password reset: the mail carries a
// recovery code, and the password typed at sign-up is not used to sign in.
TEST_F(AuthStoreSignIn, SignUpForAnExistingAccountLeadsToANewPassword)
{
    emulator.addUser(kAnn, kPassword);
    auto store = makeStore();
    watchChanges(*store);
    await(store->signUp(kAnn, QStringLiteral("another-1")));
    ASSERT_EQ(store->state(), State::awaitingEmail(kAnn, Purpose::existingAccount));
    EXPECT_EQ(store->error(), std::nullopt);

    await(store->verifyCode(lastCode(kAnn, QStringLiteral("recovery"))));
    // The code proves the mailbox and leads to the page for a new password, not straight to a
    // signed-in account.
    ASSERT_EQ(store->state(), State::choosingPassword(kAnn));
    EXPECT_EQ(QJsonDocument::fromJson(emulator.requests().last().body).object().value("type").toString(),
              QStringLiteral("recovery"));
    // Not signed in until the new password is saved.
    EXPECT_EQ(store->session(), std::nullopt);
    EXPECT_EQ(secrets.string(QString::fromLatin1(AuthStore::kSessionAccount)), std::nullopt);
    EXPECT_TRUE(statesAtChange.isEmpty());

    // An empty password is refused without losing the step, so the call that follows can still
    // save one.
    await(store->setNewPassword(QString()));
    EXPECT_EQ(store->error(), QStringLiteral("Enter your password."));
    await(store->setNewPassword(QStringLiteral("brand-new-2")));
    EXPECT_EQ(store->state(), State::signedIn(kAnn));
    EXPECT_EQ(statesAtChange.size(), 1);
    // Asks the service itself, so the test doesn't rest on what the store believes was saved.
    EXPECT_TRUE(await(auth->signIn(kAnn, QStringLiteral("brand-new-2"))).ok());
}

TEST_F(AuthStoreSignIn, SignUpForAnExistingAccountReportsAResetMailThatWasNotSent)
{
    emulator.addUser(kAnn, kPassword);
    // Set before the sign-up, so that the recovery mail it leads to is the one refused.
    emulator.setEmailRateLimited(true);
    auto store = makeStore();
    await(store->signUp(kAnn, QStringLiteral("another-1")));
    // The code page still comes up, but the user learns that no e-mail is on its way.
    EXPECT_EQ(store->state(), State::awaitingEmail(kAnn, Purpose::existingAccount));
    EXPECT_EQ(store->error(), QStringLiteral("Too many emails were sent. Wait a few minutes and try again."));
    EXPECT_EQ(emulator.lastEmailTo(kAnn, QStringLiteral("recovery")), std::nullopt);
}

TEST_F(AuthStoreSignIn, PasswordResetByLinkAndCancel)
{
    emulator.addUser(kAnn, kPassword);
    auto store = makeStore();
    // A reset that can't be mailed stays on the signed-out form, since no code could come; the
    // same call must then work once the limit is lifted.
    emulator.setEmailRateLimited(true);
    await(store->sendPasswordReset(kAnn));
    EXPECT_EQ(store->state(), State::signedOut());
    EXPECT_EQ(store->error(), QStringLiteral("Too many emails were sent. Wait a few minutes and try again."));
    emulator.setEmailRateLimited(false);

    await(store->sendPasswordReset(kAnn));
    ASSERT_EQ(store->state(), State::awaitingEmail(kAnn, Purpose::resetPassword));
    await(store->handleUrl(lastLink(kAnn, QStringLiteral("recovery"))));
    ASSERT_EQ(store->state(), State::choosingPassword(kAnn));

    // Cancelling here comes after the link was accepted, so there is a reset session to drop as
    // well as the kept flow.
    store->cancelEmailFlow();
    EXPECT_EQ(store->state(), State::signedOut());
    EXPECT_FALSE(settings->contains(QLatin1String(AuthStore::kPendingEmailSignInKey)));
    // The reset session is gone with it: a new password has nothing to be saved for.
    emulator.clearRequests();
    await(store->setNewPassword(QStringLiteral("brand-new-2")));
    // With the session dropped, setNewPassword() must stop before sending anything; otherwise a
    // cancelled reset could still change the password.
    EXPECT_TRUE(emulator.requests().isEmpty());
    EXPECT_EQ(store->state(), State::signedOut());
}

TEST_F(AuthStoreSignIn, ExpiredLinkReturnsToTheCodePageWithTheServiceText)
{
    auto store = makeStore();
    await(store->signUp(kAnn, kPassword));
    // A failed link doesn't end the flow: the store shows the service's text with its plus signs
    // turned into blanks, and the user can still type a code or use a newer mail.
    await(store->handleUrl(QUrl(QStringLiteral("daloro://"
                                               "auth-callback#error=access_denied&error_code=otp_expired&"
                                               "error_description=Email+link+is+invalid+or+has+expired"))));
    EXPECT_EQ(store->state(), State::awaitingEmail(kAnn, Purpose::confirmAccount));
    EXPECT_EQ(store->error(), QStringLiteral("Email link is invalid or has expired"));
}

TEST_F(AuthStoreSignIn, GoogleSignInThroughTheBrowser)
{
    auto store = makeStore();
    watchChanges(*store);
    // Returns without waiting for the browser: the page address is handed to the opener, which
    // records it in openedUrls, and the sign-in goes on when handleUrl() gets the callback.
    store->signInWithGoogle();
    ASSERT_EQ(openedUrls.size(), 1);
    EXPECT_EQ(store->state(), State::signingIn());
    EXPECT_EQ(openedUrls[0].path(), QStringLiteral("/auth/v1/authorize"));

    // Plays the browser's part for the recorded page and gives back the callback address that the
    // application would be opened with.
    const QUrl callback = emulator.completeExternalSignIn(openedUrls[0], QStringLiteral("bo@example.com"),
                                                          QStringLiteral("Bo Diaz"));
    ASSERT_FALSE(callback.isEmpty());
    await(store->handleUrl(callback));
    EXPECT_EQ(store->state(), State::signedIn(QStringLiteral("bo@example.com")));
    EXPECT_EQ(store->displayName(), QStringLiteral("Bo Diaz"));
    EXPECT_EQ(statesAtChange.size(), 1);
}

TEST_F(AuthStoreSignIn, GoogleSignInCancelledFailedToOpenOrRefused)
{
    auto store = makeStore();
    // Plants an error so that the next check can show that starting a new sign-in clears it.
    store->setError(QStringLiteral("old error"));
    store->signInWithGoogle();
    EXPECT_EQ(store->error(), std::nullopt);
    store->cancelGoogleSignIn();
    EXPECT_EQ(store->state(), State::signedOut());
    EXPECT_EQ(store->error(), std::nullopt);
    // Its callback is no longer awaited.
    await(store->handleUrl(
        emulator.completeExternalSignIn(openedUrls.last(), QStringLiteral("bo@example.com"))));
    EXPECT_EQ(store->state(), State::signedOut());

    // With an e-mail flow pending, a browser that does not open returns to its code page.
    emulator.addUser(QStringLiteral("cy@example.com"), kPassword);
    await(store->sendPasswordReset(QStringLiteral("cy@example.com")));
    // From here the opener reports failure, so the store must not stay in signingIn() waiting for
    // a page that never opened.
    openerWorks = false;
    store->signInWithGoogle();
    // The earlier reset flow is still pending, so the failure leads back to its code page and not
    // to the signed-out form.
    EXPECT_EQ(store->state(), State::awaitingEmail(QStringLiteral("cy@example.com"), Purpose::resetPassword));
    EXPECT_EQ(store->error(), QStringLiteral("Couldn't open the sign-in page."));
    // No browser page is open, so the reset link that comes next belongs to the e-mail flow.
    await(store->handleUrl(lastLink(QStringLiteral("cy@example.com"), QStringLiteral("recovery"))));
    EXPECT_EQ(store->state(), State::choosingPassword(QStringLiteral("cy@example.com")));
    // Ends the reset, so that the refused sign-in below has no flow to go back to and must end
    // signed out.
    store->cancelEmailFlow();

    openerWorks = true;
    store->signInWithGoogle();
    // Here the error is in the query, after the ?, while the expired mail link carries it in the
    // fragment; handleUrl() has to read both.
    await(store->handleUrl(QUrl(QStringLiteral(
        "daloro://auth-callback?error=access_denied&error_description=Access+denied+by+user"))));
    EXPECT_EQ(store->state(), State::signedOut());
    EXPECT_EQ(store->error(), QStringLiteral("Access denied by user"));
    EXPECT_EQ(store->session(), std::nullopt);
}

TEST_F(AuthStoreSignIn, GoogleSignInStartedTwiceOrLeftOpen)
{
    auto store = makeStore();
    watchChanges(*store);
    // Two pages open; each one's callback is exchanged with its own verifier, in any order.
    store->signInWithGoogle();
    store->signInWithGoogle();
    ASSERT_EQ(openedUrls.size(), 2);
    // The first page is finished first although the second was opened later; a store that kept
    // just the newest verifier would fail here.
    await(store->handleUrl(emulator.completeExternalSignIn(openedUrls[0], QStringLiteral("bo@example.com"))));
    EXPECT_EQ(store->state(), State::signedIn(QStringLiteral("bo@example.com")));
    EXPECT_EQ(store->error(), std::nullopt);
    await(store->handleUrl(emulator.completeExternalSignIn(openedUrls[1], QStringLiteral("bo@example.com"))));
    EXPECT_EQ(store->state(), State::signedIn(QStringLiteral("bo@example.com")));
    EXPECT_EQ(store->error(), std::nullopt);
    // Both callbacks complete a sign-in, so each is announced, even though the second is for the
    // same address.
    EXPECT_EQ(statesAtChange.size(), 2);

    // A page left open does not take the link of an e-mail flow started afterwards.
    await(store->signOut());
    emulator.addUser(kAnn, kPassword);
    // This page is never finished, so its verifier is still waiting when the recovery link
    // arrives. Exchanging the link with it would fail, so the link must be matched to the reset
    // flow.
    store->signInWithGoogle();
    await(store->sendPasswordReset(kAnn));
    ASSERT_EQ(store->state(), State::awaitingEmail(kAnn, Purpose::resetPassword));
    await(store->handleUrl(lastLink(kAnn, QStringLiteral("recovery"))));
    EXPECT_EQ(store->state(), State::choosingPassword(kAnn));
    EXPECT_EQ(store->error(), std::nullopt);
}

TEST_F(AuthStoreSignIn, LinksWithoutAFlowOrFromElsewhere)
{
    auto store = makeStore();
    // The code is well formed but no flow is waiting for it, so there is no verifier to exchange
    // it with and the user is told to request a new link.
    await(store->handleUrl(QUrl(QStringLiteral("daloro://auth-callback?code=abc"))));
    EXPECT_EQ(store->error(),
              QStringLiteral("That sign-in link has already been used or expired. Request a new one."));
    EXPECT_EQ(store->state(), State::signedOut());

    // A link of the scheme that is not the sign-in callback leaves a waiting flow alone.
    store->setError(std::nullopt);
    // Puts a flow in waiting, so the test can see whether the foreign link disturbs it.
    store->signInWithGoogle();
    emulator.clearRequests();
    // Same scheme and a code, but the host is open instead of auth-callback, so the link must be
    // ignored without an error or a request.
    await(store->handleUrl(QUrl(QStringLiteral("daloro://open?code=abc"))));
    EXPECT_EQ(store->state(), State::signingIn());
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_TRUE(emulator.requests().isEmpty());
    // The real callback still works, which shows that the foreign link did not use up the waiting
    // flow.
    await(store->handleUrl(emulator.completeExternalSignIn(openedUrls.last(), kAnn)));
    EXPECT_EQ(store->state(), State::signedIn(kAnn));
}

TEST_F(AuthStoreSignIn, ABrowserPageLeftOpenDoesNotSignOutWhoeverSignedInSince)
{
    emulator.addUser(kAnn, kPassword);
    auto store = makeStore();
    watchChanges(*store);
    // The browser page is left open and the user signs in with a password instead.
    store->signInWithGoogle();
    // The password sign-in overtakes the open page, whose callback could still arrive at any later
    // time.
    await(store->signIn(kAnn, kPassword));
    ASSERT_EQ(store->state(), State::signedIn(kAnn));

    // Links that no flow can use, with a code or with an error, are stale: the user stays signed in.
    for (const char *link : {"daloro://auth-callback?code=abc",
                             "daloro://auth-callback?error=access_denied&error_description=Link+expired"}) {
        SCOPED_TRACE(link);
        // Clears the text from the previous round; otherwise the second link could pass on the
        // first one's error.
        store->setError(std::nullopt);
        await(store->handleUrl(QUrl(QLatin1String(link))));
        EXPECT_EQ(store->state(), State::signedIn(kAnn));
        EXPECT_EQ(store->error(),
                  QStringLiteral("That sign-in link has already been used or expired. Request a new one."));
        // State, session and user id must still agree; a stale link that dropped the session alone
        // would leave an account shown that can't do anything.
        EXPECT_NE(store->session(), std::nullopt);
        EXPECT_EQ(store->userId(), store->session()->userId());
    }
    // The password sign-in is the one change; the stale links must not announce another.
    EXPECT_EQ(statesAtChange.size(), 1);
}

TEST_F(AuthStoreSignIn, ABrowserPageLeftOpenDoesNotTakeAwayTheNewPasswordPage)
{
    emulator.addUser(kAnn, kPassword);
    auto store = makeStore();
    store->signInWithGoogle();
    await(store->sendPasswordReset(kAnn));
    // Kept in a variable because the very same link is opened twice below.
    const QUrl resetLink = lastLink(kAnn, QStringLiteral("recovery"));
    await(store->handleUrl(resetLink));
    ASSERT_EQ(store->state(), State::choosingPassword(kAnn));

    // The same reset link opened again is stale; the user keeps choosing the new password.
    await(store->handleUrl(resetLink));
    EXPECT_EQ(store->state(), State::choosingPassword(kAnn));
    EXPECT_EQ(store->error(),
              QStringLiteral("That sign-in link has already been used or expired. Request a new one."));
    // Saving still works, so the stale link took away neither the page nor the reset session
    // behind it.
    await(store->setNewPassword(QStringLiteral("new-secret")));
    EXPECT_EQ(store->state(), State::signedIn(kAnn));
}

// Each round stops one step at the service, cancels it in the store and then lets the successful
// answer through. Four steps that could each end in a session or lead towards one are tried, and
// none may bring it back after the user has left.
TEST_F(AuthStoreSignIn, ASuccessArrivingAfterTheUserCancelledDoesNotSignIn)
{
    emulator.addUser(kAnn, kPassword);
    const QString cy = QStringLiteral("cy@example.com");
    struct Case
    {
        const char *what;
        // Brings the store to the step that is then held at the service; gives the step's task.
        std::function<QCoro::Task<void>(AuthStore &)> start;
        // Must be a path that the earlier requests of the same start don't use, since the hold is
        // set before start runs. The new password is held at /user, for example, so the /verify
        // request before it passes.
        QString heldPath;
        std::function<void(AuthStore &)> cancel;
    };
    const auto cancelEmail = [](AuthStore &store) { store.cancelEmailFlow(); };
    const Case cases[] = {
        {"code confirming a new account",
         [&](AuthStore &store) {
             await(store.signUp(cy, kPassword));
             return store.verifyCode(lastCode(cy, QStringLiteral("signup")));
         },
         QStringLiteral("/verify"), cancelEmail},
        {"code of a password reset",
         [&](AuthStore &store) {
             await(store.sendPasswordReset(kAnn));
             return store.verifyCode(lastCode(kAnn, QStringLiteral("recovery")));
         },
         QStringLiteral("/verify"), cancelEmail},
        {"new password after a reset",
         [&](AuthStore &store) {
             await(store.sendPasswordReset(kAnn));
             await(store.verifyCode(lastCode(kAnn, QStringLiteral("recovery"))));
             // EXPECT is needed here: ASSERT returns without a value, which a lambda that has to
             // return a task can't do.
             EXPECT_EQ(store.state(), State::choosingPassword(kAnn));
             return store.setNewPassword(QStringLiteral("brand-new-2"));
         },
         QStringLiteral("/user"), cancelEmail},
        {"browser sign-in callback",
         [&](AuthStore &store) {
             store.signInWithGoogle();
             return store.handleUrl(emulator.completeExternalSignIn(openedUrls.last(), kAnn));
         },
         QStringLiteral("/token"), [](AuthStore &store) { store.cancelGoogleSignIn(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The list is shared by all rounds, so it starts empty for each one.
        statesAtChange.clear();
        auto store = makeStore();
        watchChanges(*store);
        emulator.holdNext(c.heldPath);
        auto step = c.start(*store);
        // Waits until the request has really arrived; cancelling sooner would not test an answer
        // that comes after the cancel.
        ASSERT_TRUE(waitUntil([&] { return emulator.heldCount() == 1; }));
        c.cancel(*store);
        // The form must be back at once, while the request is still held, not when the service
        // gets round to answering.
        ASSERT_EQ(store->state(), State::signedOut());
        // The service says yes only now, after the user went back to the sign-in form.
        EXPECT_EQ(emulator.releaseHeld(), 1);
        // Lets the step run to its end with the late answer; without this the checks below would
        // pass before the answer was handled.
        await(std::move(step));

        EXPECT_EQ(store->state(), State::signedOut());
        // The user chose to leave, so the outcome is dropped silently and not reported as a
        // failure.
        EXPECT_EQ(store->error(), std::nullopt);
        EXPECT_EQ(store->session(), std::nullopt);
        EXPECT_EQ(secrets.string(QString::fromLatin1(AuthStore::kSessionAccount)), std::nullopt);
        EXPECT_FALSE(settings->contains(QLatin1String(AuthStore::kPendingEmailSignInKey)));
        EXPECT_TRUE(statesAtChange.isEmpty());
        // Nothing of the abandoned flow is left to be finished by a later step or link.
        await(store->setNewPassword(QStringLiteral("another-3")));
        EXPECT_EQ(store->state(), State::signedOut());
    }
}
