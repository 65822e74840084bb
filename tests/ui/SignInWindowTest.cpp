#include "ViewTestSupport.h"
#include "auth/AuthTestSupport.h"
#include "ui/SignInFormModel.h"

#include <QSignalSpy>

using namespace daloro;
using namespace daloro::test;
using Page = SignInFormModel::Page;

namespace {

// The sign-in window over a store that talks to the local auth service.
class SignInWindowTest : public AuthServiceTest
{
protected:
    void SetUp() override
    {
        AuthServiceTest::SetUp();
        emulator.addUser(kAnn, kPassword);
        store = makeStore(false);
        form = std::make_unique<SignInFormModel>(*store);
        window = views.window(QStringLiteral("Daloro.SignIn"), QStringLiteral("SignInWindow"),
                              {{QStringLiteral("form"), QVariant::fromValue(form.get())}});
        ASSERT_TRUE(window);
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        form.reset();
        store.reset();
    }

    // Runs the event loop until the store is no longer signing in.
    void settle()
    {
        EXPECT_TRUE(waitUntil([&] { return store->state().kind() != State::Kind::signingIn; }, 15s));
    }

    QString errorShown()
    {
        return items(*window, "errorRow").isEmpty() ? QString()
                                                    : item(*window, "errorText")->property("text").toString();
    }

    ViewHarness views;
    std::unique_ptr<AuthStore> store;
    std::unique_ptr<SignInFormModel> form;
    WindowPtr window;
};

} // namespace

// What the main form allows as the fields fill, by mode; blanks count as typed.
TEST_F(SignInWindowTest, ThePrimaryButtonFollowsTheFieldsAndTheMode)
{
    struct Case
    {
        bool creating;
        QString email;
        QString password;
        QString label;
        bool enabled;
        bool forgot;
    };
    const std::vector<Case> cases = {
        {false, "", "", "Sign In", false, true},
        {false, "ann@example.com", "", "Sign In", false, true},
        {false, " ", " ", "Sign In", true, true},
        {true, "ann@example.com", "x", "Create Account", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString() + " / " + c.email.toStdString());
        form->setCreatingAccount(c.creating);
        form->setEmail(c.email);
        form->setPassword(c.password);
        QQuickItem *primary = item(*window, "primaryButton");
        EXPECT_EQ(primary->property("text").toString(), c.label);
        EXPECT_EQ(primary->isEnabled(), c.enabled);
        EXPECT_EQ(item(*window, "forgotButton")->isVisible(), c.forgot);
    }
}

TEST_F(SignInWindowTest, ErrorsFromTheStoreShowInTheErrorRow)
{
    EXPECT_EQ(errorShown(), QString());
    form->setEmail(QStringLiteral("no address"));
    form->setPassword(QStringLiteral("x"));
    click(item(*window, "primaryButton"));
    EXPECT_TRUE(waitUntil([&] { return !errorShown().isEmpty(); }));
    EXPECT_EQ(errorShown(), QStringLiteral("Enter your email address."));

    form->setEmail(kAnn);
    form->setPassword(QStringLiteral("wrong"));
    click(item(*window, "primaryButton"));
    settle();
    EXPECT_TRUE(waitUntil([&] { return errorShown() == QStringLiteral("Wrong email or password."); }));
    EXPECT_EQ(form->page(), Page::Main);

    form->setPassword(kPassword);
    click(item(*window, "primaryButton"));
    settle();
    EXPECT_EQ(store->state(), State::signedIn(kAnn));
    EXPECT_EQ(errorShown(), QString());
}

TEST_F(SignInWindowTest, ForgotPasswordLeadsToTheCodePageAndBackKeepsTheFields)
{
    const QString odd = QStringLiteral("tom&jerry@example.com");
    emulator.addUser(odd, kPassword);
    form->setEmail(odd);
    form->setPassword(QStringLiteral("typed"));
    QSignalSpy focus(form.get(), &SignInFormModel::focusRequested);
    click(item(*window, "forgotButton"));
    ASSERT_TRUE(waitUntil([&] { return form->page() == Page::Code; }));
    EXPECT_EQ(focus.count(), 1);
    EXPECT_EQ(item(*window, "codeTitle")->property("text").toString(), QStringLiteral("Reset your password"));
    // The address is data inside styled text: escaped.
    EXPECT_TRUE(item(*window, "codeMessage")
                    ->property("text")
                    .toString()
                    .contains(QStringLiteral("<b>tom&amp;jerry@example.com</b>")));
    EXPECT_FALSE(item(*window, "verifyButton")->isEnabled());
    EXPECT_EQ(item(*window, "verifyButton")->property("text").toString(), QStringLiteral("Continue"));

    form->setCode(QStringLiteral("12345"));
    click(item(*window, "verifyButton"));
    EXPECT_TRUE(waitUntil([&] { return errorShown() == QStringLiteral("Enter the code from the email."); }));
    EXPECT_EQ(form->page(), Page::Code);

    click(item(*window, "backButton"));
    EXPECT_EQ(form->page(), Page::Main);
    EXPECT_EQ(form->code(), QString());
    EXPECT_EQ(form->email(), odd);
    EXPECT_EQ(form->password(), QStringLiteral("typed"));
    EXPECT_EQ(errorShown(), QString());
}

TEST_F(SignInWindowTest, AGoogleSignInInProgressCanBeCancelled)
{
    EXPECT_TRUE(items(*window, "cancelGoogleButton").isEmpty());
    click(item(*window, "googleButton"));
    ASSERT_EQ(store->state(), State::signingIn());
    ASSERT_EQ(openedUrls.size(), 1);
    EXPECT_FALSE(item(*window, "googleButton")->isEnabled());
    EXPECT_FALSE(item(*window, "primaryButton")->isEnabled());
    EXPECT_TRUE(item(*window, "progress")->isVisible());
    click(item(*window, "cancelGoogleButton"));
    EXPECT_EQ(store->state(), State::signedOut());
    EXPECT_EQ(errorShown(), QString());
    EXPECT_TRUE(items(*window, "cancelGoogleButton").isEmpty());
    EXPECT_TRUE(item(*window, "googleButton")->isEnabled());
}

// The form goes (its window closed) while the sign-in it started waits for the service: the store
// finishes the sign-in as usual, and nothing of it reaches the form that has gone.
TEST_F(SignInWindowTest, AFormClosedWhileItsSignInWaitsLeavesTheSignInToTheStore)
{
    window.reset();
    emulator.holdNext(QStringLiteral("/token"));
    form->setEmail(kAnn);
    form->setPassword(kPassword);
    form->submit();
    ASSERT_TRUE(waitUntil([&] { return emulator.heldCount() == 1; }));
    ASSERT_EQ(store->state(), State::signingIn());
    form.reset();
    EXPECT_EQ(emulator.releaseHeld(), 1);
    settle();
    EXPECT_EQ(store->state(), State::signedIn(kAnn));
}

// Return in the password field while a sign-up waits for the service starts no second one (a
// second would make a new verifier, so the link the first one mailed would no longer sign in); the
// same holds for the form's submit itself.
TEST_F(SignInWindowTest, ReturnWhileSigningUpStartsNoSecondSignUp)
{
    const QString cat = QStringLiteral("cat@example.com");
    const auto signUps = [&] {
        qsizetype count = 0;
        for (const auto &request : emulator.requests())
            count += request.path.endsWith(QLatin1String("/signup")) ? 1 : 0;
        return count;
    };
    form->setCreatingAccount(true);
    form->setEmail(cat);
    form->setPassword(kPassword);
    emulator.holdNext(QStringLiteral("/signup"));
    QQuickItem *password = item(*window, "passwordField");
    pressKey(password, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return emulator.heldCount() == 1; }));
    ASSERT_EQ(store->state(), State::signingIn());

    pressKey(password, Qt::Key_Return);
    pressKey(password, Qt::Key_Enter);
    form->submit();
    EXPECT_EQ(emulator.releaseHeld(), 1);
    settle();
    EXPECT_EQ(signUps(), 1);
    ASSERT_EQ(store->state().kind(), State::Kind::awaitingEmail);

    // The first sign-up's link still signs the new account in.
    await(store->handleUrl(lastLink(cat, QStringLiteral("signup"))));
    EXPECT_EQ(store->state(), State::signedIn(cat));
}

// The warning symbol and its error text are centred together, a one-line error as a long one that
// wraps; a link in the legal footer never breaks between its words.
TEST_F(SignInWindowTest, TheErrorSymbolIsCentredWithItsTextAndLinksStayWhole)
{
    const auto scene = [](QQuickItem *item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    const QStringList errors{
        QStringLiteral("Wrong email or password."),
        QStringLiteral("The sign-in service did not answer. Check the connection of this computer and try "
                       "again in a few minutes."),
    };
    for (const QString &error : errors) {
        SCOPED_TRACE(error.toStdString());
        store->setError(error);
        ASSERT_EQ(errorShown(), error);
        QQuickItem *text = item(*window, "errorText");
        const auto both = [&] { return scene(item(*window, "errorSymbol")).united(scene(text)); };
        // Once laid out, the two are centred in the window, within the form's width.
        EXPECT_TRUE(waitUntil([&] { return std::abs(both().center().x() - window->width() / 2.0) <= 1.0; }))
            << both().left() << " to " << both().right();
        EXPECT_GE(both().left(), 35.0);
        EXPECT_EQ(text->property("lineCount").toInt() > 1, error.size() > 40);
    }

    const QString legal = form->legalText();
    EXPECT_TRUE(legal.contains(QStringLiteral("Privacy") + QChar::Nbsp + QStringLiteral("Policy")));
    EXPECT_TRUE(legal.contains(QStringLiteral("Terms") + QChar::Nbsp + QStringLiteral("of") + QChar::Nbsp +
                               QStringLiteral("Service")));
}

// The code field keeps its "123456" while it has the focus (as it has from the moment the code page
// shows) and empty, with the caret before it, not in its middle; typed text replaces it, digit over
// digit.
TEST_F(SignInWindowTest, TheCodeFieldShowsItsPlaceholderWhileFocused)
{
    form->setEmail(kAnn);
    click(item(*window, "forgotButton"));
    ASSERT_TRUE(waitUntil([&] { return form->page() == Page::Code; }));
    QQuickItem *code = item(*window, "codeField");
    window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
    code->forceActiveFocus();
    ASSERT_TRUE(code->hasActiveFocus());
    QQuickItem *placeholder = item(*window, "codePlaceholder");
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(placeholder->property("text").toString(), QStringLiteral("123456"));
    expectCodeTypedOverItsHint(code, placeholder, QStringLiteral("837201"));
}

// A deletion the user asked for signs out with a notice; an account deleted elsewhere (a forced
// sign-out) with the error row's warning in red.
TEST_F(SignInWindowTest, TheDeletionTheUserAskedForIsANoticeAndAForcedSignOutAnError)
{
    const QString text = QStringLiteral("Your account was deleted.");
    struct Case
    {
        AuthStore::MessageKind kind;
        const char *symbol;
        QColor colour;
    };
    const Case cases[] = {
        {AuthStore::MessageKind::notice, "info", views.appearance.primaryText()},
        {AuthStore::MessageKind::failure, "warning", views.appearance.red()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.symbol);
        store->signOutLocally(text, c.kind);
        EXPECT_EQ(errorShown(), text);
        EXPECT_EQ(item(*window, "errorSymbol")->property("name").toString(), QLatin1String(c.symbol));
        EXPECT_EQ(item(*window, "errorText")->property("color").value<QColor>(), c.colour);
    }
}
