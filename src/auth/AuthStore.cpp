#include "auth/AuthStore.h"

#include "auth/EmailCode.h"
#include "auth/SupabaseAuth.h"
#include "core/Log.h"

#include <QPointer>

namespace daloro {

AuthStore::AuthStore(SupabaseAuth &auth, SecretStore &secrets, QSettings &settings, bool restore,
                     QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_records(secrets, settings)
    , m_tokens(new TokenSource(auth, secrets, this))
    , m_emailChange(new EmailChangeFlow(*this, auth, *m_tokens, m_records, this))
{
    connect(m_emailChange, &EmailChangeFlow::pendingChanged, this, &AuthStore::emailChangeChanged);
    connect(
        m_emailChange, &EmailChangeFlow::completed, this,
        [this](const AuthSession &session) {
            m_tokens->setSession(session);
            setState(State::signedIn(session.email));
        },
        // The operation that completed the change returns with the new address in place.
        Qt::DirectConnection);
    connect(
        m_tokens, &TokenSource::renewalRefused, this,
        [this] {
            //: Shown on the sign-in form after the service refused to renew the session.
            signOutLocally(tr("Your session has expired. Sign in again."));
        },
        // The renewal's callers resume signed out.
        Qt::DirectConnection);
    if (restore) {
        if (auto session = m_tokens->storedSession()) {
            m_tokens->setSession(session);
            setState(State::signedIn(session->email));
            // Assigning rewrites the record, so one that does not read is removed here.
            setEmailChange(m_records.change());
            return;
        }
    }
    if (const auto pending = m_records.signIn())
        setState(State::awaitingEmail(pending->email, pending->purpose));
}

AuthStore::~AuthStore() = default;

// --- Fields and persistence ---

void AuthStore::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void AuthStore::setError(std::optional<QString> error)
{
    setMessage(std::move(error), MessageKind::failure);
}

void AuthStore::setMessage(std::optional<QString> message, MessageKind kind)
{
    if (m_error == message && m_errorKind == kind)
        return;
    m_error = std::move(message);
    m_errorKind = kind;
    Q_EMIT errorChanged();
}

void AuthStore::setEmailChange(std::optional<PendingEmailChange> change)
{
    m_emailChange->setPending(std::move(change));
}

std::optional<QString> AuthStore::userId() const
{
    if (!m_state.isSignedIn() || !session())
        return std::nullopt;
    return session()->userId();
}

std::optional<QString> AuthStore::displayName() const
{
    if (!m_state.isSignedIn() || !session())
        return std::nullopt;
    return session()->name;
}

void AuthStore::setUrlOpener(UrlOpener opener)
{
    m_openUrl = std::move(opener);
}

// --- Tokens and sign-out ---

QCoro::Task<Result<QString, AuthError>> AuthStore::accessToken(bool forceRefresh)
{
    return m_tokens->accessToken(forceRefresh);
}

QCoro::Task<void> AuthStore::signOut()
{
    QPointer<AuthStore> self(this);
    if (!session()) {
        signOutLocally();
        co_return;
    }
    const AuthSession signedIn = *session();
    co_await m_auth.signOut(signedIn);
    if (!self)
        co_return;
    signOutLocally();
}

void AuthStore::signOutLocally(std::optional<QString> message, MessageKind kind)
{
    m_tokens->setSession(std::nullopt);
    setEmailChange(std::nullopt);
    setMessage(std::move(message), kind);
    setState(State::signedOut());
    qCInfo(Log::account) << "signed out";
    Q_EMIT accountChanged();
}

// --- Account changes ---

QCoro::Task<Result<void, AuthError>> AuthStore::changePassword(QString password)
{
    QPointer<AuthStore> self(this);
    const auto session = co_await m_tokens->usableSession();
    if (!self)
        co_return fail(AuthError::signedOut());
    if (!session)
        co_return fail(session.error());
    const auto updated = co_await m_auth.updatePassword(password, session.value());
    if (!updated)
        co_return updated;
    qCInfo(Log::account) << "password changed";
    co_return {};
}

QCoro::Task<Result<void, AuthError>> AuthStore::requestEmailChange(QString email)
{
    return m_emailChange->request(std::move(email));
}

QCoro::Task<Result<void, AuthError>> AuthStore::confirmEmailChange(QString code)
{
    return m_emailChange->confirm(std::move(code));
}

QCoro::Task<void> AuthStore::refreshPendingEmailChange()
{
    return m_emailChange->refresh();
}

QCoro::Task<void> AuthStore::handleEmailChangeLink(QUrl url)
{
    return m_emailChange->handleLink(CallbackLink::read(url));
}

// --- Sign-in flows ---

std::optional<QString> AuthStore::validEmail(const QString &text)
{
    const QString address = text.trimmed();
    if (!address.contains(QLatin1Char('@'))) {
        setError(tr("Enter your email address."));
        return std::nullopt;
    }
    setError(std::nullopt);
    return address;
}

bool AuthStore::requirePassword(const QString &text)
{
    if (!text.isEmpty())
        return true;
    setError(tr("Enter your password."));
    return false;
}

std::optional<QString> AuthStore::startPasswordSignIn(const QString &email, const QString &password)
{
    const auto address = validEmail(email);
    if (!address || !requirePassword(password))
        return std::nullopt;
    setState(State::signingIn());
    return address;
}

void AuthStore::failSignIn(const AuthError &error, bool keepState)
{
    qCCritical(Log::account).noquote() << QStringLiteral("sign-in failed: %1").arg(error.message());
    setError(error.message());
    if (keepState)
        return;
    if (const auto pending = m_records.signIn())
        setState(State::awaitingEmail(pending->email, pending->purpose));
    else
        setState(State::signedOut());
}

void AuthStore::completeSignIn(const AuthSession &session)
{
    m_records.setSignIn(std::nullopt);
    m_resetSession.reset();
    m_tokens->setSession(session);
    setError(std::nullopt);
    setState(State::signedIn(session.email));
    qCInfo(Log::account) << "signed in";
    Q_EMIT accountChanged();
}

void AuthStore::beginEmailWait(const QString &email, const QString &verifier, EmailPurpose purpose)
{
    m_records.setSignIn(PendingEmail{email, verifier, purpose});
    setError(std::nullopt);
    setState(State::awaitingEmail(email, purpose));
    qCInfo(Log::account).noquote() << QStringLiteral("%1 email sent").arg(toString(purpose));
}

void AuthStore::afterEmailSent(const Result<void, AuthError> &sent, const QString &email,
                               const QString &verifier, EmailPurpose purpose)
{
    if (sent)
        beginEmailWait(email, verifier, purpose);
    else
        failSignIn(sent.error(), false);
}

void AuthStore::finishVerification(const Result<AuthSession, AuthError> &session,
                                   std::optional<EmailPurpose> purpose, bool keepState)
{
    if (session)
        afterEmailVerified(session.value(), purpose);
    else
        failSignIn(session.error(), keepState);
}

void AuthStore::afterEmailVerified(const AuthSession &session, std::optional<EmailPurpose> purpose)
{
    if (purpose == EmailPurpose::resetPassword || purpose == EmailPurpose::existingAccount) {
        m_records.setSignIn(std::nullopt);
        m_resetSession = session;
        setError(std::nullopt);
        setState(State::choosingPassword(session.email));
        return;
    }
    completeSignIn(session);
}

QCoro::Task<void> AuthStore::signIn(QString email, QString password)
{
    QPointer<AuthStore> self(this);
    const auto address = startPasswordSignIn(email, password);
    if (!address)
        co_return;
    const auto session = co_await m_auth.signIn(*address, password);
    if (!self)
        co_return;
    if (session) {
        completeSignIn(session.value());
        co_return;
    }
    if (session.error().kind() != AuthError::Kind::emailNotConfirmed) {
        failSignIn(session.error(), false);
        co_return;
    }
    const QString verifier = SupabaseAuth::makeCodeVerifier();
    const auto resent = co_await m_auth.resendConfirmation(*address, verifier);
    if (!self)
        co_return;
    afterEmailSent(resent, *address, verifier, EmailPurpose::confirmAccount);
}

QCoro::Task<void> AuthStore::signUp(QString email, QString password)
{
    QPointer<AuthStore> self(this);
    const auto address = startPasswordSignIn(email, password);
    if (!address)
        co_return;
    const QString verifier = SupabaseAuth::makeCodeVerifier();
    const auto result = co_await m_auth.signUp(*address, password, verifier);
    if (!self)
        co_return;
    if (!result) {
        failSignIn(result.error(), false);
        co_return;
    }
    switch (result->kind) {
    case SignUpResult::Kind::signedIn:
        completeSignIn(*result->session);
        co_return;
    case SignUpResult::Kind::confirmationSent:
        beginEmailWait(*address, verifier, EmailPurpose::confirmAccount);
        co_return;
    case SignUpResult::Kind::existingAccount:
        break;
    }
    qCInfo(Log::account) << "sign-up for an existing account, sending a password reset email";
    const auto sent = co_await m_auth.sendPasswordReset(*address, verifier);
    if (!self)
        co_return;
    beginEmailWait(*address, verifier, EmailPurpose::existingAccount);
    if (!sent) {
        // The code page still comes up (the account exists), but the user must learn that no
        // e-mail is on its way, or they would wait for one that never comes.
        qCCritical(Log::account).noquote()
            << QStringLiteral("password reset email after sign-up failed: %1").arg(sent.error().message());
        setError(sent.error().message());
    }
}

QCoro::Task<void> AuthStore::sendPasswordReset(QString email)
{
    QPointer<AuthStore> self(this);
    const auto address = validEmail(email);
    if (!address)
        co_return;
    const QString verifier = SupabaseAuth::makeCodeVerifier();
    const auto sent = co_await m_auth.sendPasswordReset(*address, verifier);
    if (!self)
        co_return;
    afterEmailSent(sent, *address, verifier, EmailPurpose::resetPassword);
}

QCoro::Task<void> AuthStore::verifyCode(QString code)
{
    QPointer<AuthStore> self(this);
    if (m_state.kind() != State::Kind::awaitingEmail)
        co_return;
    const QString email = m_state.email();
    const EmailPurpose purpose = m_state.purpose();
    const std::optional<QString> digits = emailCodeDigits(code);
    if (!digits) {
        setError(tr("Enter the code from the email."));
        co_return;
    }
    setError(std::nullopt);
    const QString type =
        purpose == EmailPurpose::confirmAccount ? QStringLiteral("email") : QStringLiteral("recovery");
    const quint64 flow = m_cancellations;
    const auto session = co_await m_auth.verifyCode(email, *digits, type);
    if (!self || cancelledSince(flow))
        co_return;
    finishVerification(session, purpose, true);
}

QCoro::Task<void> AuthStore::setNewPassword(QString password)
{
    QPointer<AuthStore> self(this);
    if (!m_resetSession || !requirePassword(password))
        co_return;
    setError(std::nullopt);
    const AuthSession resetSession = *m_resetSession;
    const quint64 flow = m_cancellations;
    const auto updated = co_await m_auth.updatePassword(password, resetSession);
    if (!self || cancelledSince(flow))
        co_return;
    if (updated) {
        qCInfo(Log::account) << "password changed";
        completeSignIn(resetSession);
        co_return;
    }
    qCCritical(Log::account).noquote()
        << QStringLiteral("changing the password failed: %1").arg(updated.error().message());
    setError(updated.error().message());
}

void AuthStore::cancelEmailFlow()
{
    const auto kind = m_state.kind();
    if (kind != State::Kind::awaitingEmail && kind != State::Kind::choosingPassword)
        return;
    ++m_cancellations;
    m_records.setSignIn(std::nullopt);
    m_resetSession.reset();
    setError(std::nullopt);
    setState(State::signedOut());
}

bool AuthStore::cancelledSince(quint64 mark) const
{
    if (m_cancellations == mark)
        return false;
    qCInfo(Log::account) << "a sign-in step finished after the user cancelled it; its outcome is dropped";
    return true;
}

QCoro::Task<void> AuthStore::finishCallbackSignIn(CallbackLink link, QString verifier,
                                                  std::optional<EmailPurpose> purpose)
{
    QPointer<AuthStore> self(this);
    const Result<QString, AuthError> &code = link.code;
    if (!code) {
        failSignIn(code.error(), false);
        co_return;
    }
    setState(State::signingIn());
    const quint64 flow = m_cancellations;
    const auto session = co_await m_auth.exchangeCode(code.value(), verifier);
    if (!self || cancelledSince(flow))
        co_return;
    finishVerification(session, purpose, false);
}

// --- Google sign-in ---

void AuthStore::signInWithGoogle()
{
    setError(std::nullopt);
    const QString verifier = SupabaseAuth::makeCodeVerifier();
    const QUrl url = m_auth.googleAuthorizeUrl(verifier);
    // An earlier page may still be open in the browser and come back later with its own code, so
    // its verifier is kept too (the oldest go first once there are many).
    m_browserSignInVerifiers.append(verifier);
    while (m_browserSignInVerifiers.size() > kMaxOpenGoogleSignIns)
        m_browserSignInVerifiers.removeFirst();
    setState(State::signingIn());
    if (!m_openUrl || !m_openUrl(url)) {
        // No page is open, so no callback of this sign-in can come; the next link that arrives
        // belongs to whatever e-mail flow is pending.
        m_browserSignInVerifiers.removeOne(verifier);
        failSignIn(AuthError::server(tr("Couldn't open the sign-in page.")), false);
    }
}

void AuthStore::cancelGoogleSignIn()
{
    if (m_browserSignInVerifiers.isEmpty())
        return;
    ++m_cancellations;
    m_browserSignInVerifiers.clear();
    if (m_state.kind() == State::Kind::signingIn)
        setState(State::signedOut());
}

bool AuthStore::leaveToOtherFlows() const
{
    // Once someone is signed in or a verified reset waits for its new password, a page left open
    // from before cannot fail that: the link is then an e-mail change's or a stale one, never a
    // reason to go back to the sign-in form.
    return m_state.isSignedIn() || m_state.kind() == State::Kind::choosingPassword ||
           m_records.signIn().has_value();
}

QCoro::Task<bool> AuthStore::finishGoogleSignIn(CallbackLink link)
{
    QPointer<AuthStore> self(this);
    // A callback does not say which page it comes from, nor whether it is a browser sign-in or an
    // e-mail link at all: the code is tried with the verifiers of the open pages, newest first,
    // and a callback none of them can use goes on to the e-mail flows.
    const Result<QString, AuthError> &code = link.code;
    if (!code) {
        if (leaveToOtherFlows())
            co_return false;
        m_browserSignInVerifiers.clear();
        failSignIn(code.error(), false);
        co_return true;
    }
    // The signed-in view and the new-password page stay up while a code is tried: should the link
    // turn out to be none of these pages', it is a stale one and they must still be there.
    if (!m_state.isSignedIn() && m_state.kind() != State::Kind::choosingPassword)
        setState(State::signingIn());
    std::optional<AuthError> failure;
    const QStringList verifiers = m_browserSignInVerifiers;
    const quint64 flow = m_cancellations;
    for (auto verifier = verifiers.crbegin(); verifier != verifiers.crend(); ++verifier) {
        const auto session = co_await m_auth.exchangeCode(code.value(), *verifier);
        // A cancelled sign-in consumes the link: it must neither sign in nor reach another flow.
        if (!self || cancelledSince(flow))
            co_return true;
        if (session) {
            m_browserSignInVerifiers.removeOne(*verifier);
            afterEmailVerified(session.value(), std::nullopt);
            co_return true;
        }
        if (!failure)
            failure = session.error();
        // Only a refusal can mean "not this verifier"; anything else would fail the same way again.
        if (session.error().kind() != AuthError::Kind::server)
            break;
    }
    if (leaveToOtherFlows())
        co_return false;
    m_browserSignInVerifiers.clear();
    failSignIn(failure.value_or(AuthError::invalidCallback()), false);
    co_return true;
}

// --- Links ---

QCoro::Task<void> AuthStore::handleUrl(QUrl url)
{
    QPointer<AuthStore> self(this);
    const CallbackLink link = CallbackLink::read(url);
    if (!link.isCallback) {
        // Any program or page can hand us a "daloro:" link; only the sign-in callback is ours to
        // read, and anything else must not consume a flow that is waiting for one.
        qCWarning(Log::account) << "ignored a link that is not a sign-in callback";
        co_return;
    }
    if (!m_browserSignInVerifiers.isEmpty()) {
        const bool handled = co_await finishGoogleSignIn(link);
        if (!self || handled)
            co_return;
    }
    if (m_state.isSignedIn() && emailChange()) {
        co_await m_emailChange->handleLink(link);
        co_return;
    }
    if (const auto pending = m_records.signIn()) {
        co_await finishCallbackSignIn(link, pending->verifier, pending->purpose);
        co_return;
    }
    qCInfo(Log::account) << "sign-in link opened without a pending email sign-in";
    //: Shown when a sign-in link is opened that no sign-in is waiting for.
    setError(tr("That sign-in link has already been used or expired. Request a new one."));
}

} // namespace daloro
