#include "auth/AuthStore.h"

#include "auth/SupabaseAuth.h"
#include "auth/TokenRenewal.h"
#include "core/Log.h"
#include "core/SecretStore.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSettings>

namespace daloro {

namespace {

QString account(const char *name)
{
    return QLatin1String(name);
}

// The characters of a typed code that stand for numbers, in order: blanks, dashes and letters
// fall away; digits of every script are kept as typed.
QString numericCharacters(const QString &text)
{
    QString kept;
    for (const char32_t codePoint : text.toUcs4()) {
        if (QChar::isNumber(codePoint))
            kept.append(QString::fromUcs4(&codePoint, 1));
    }
    return kept;
}

qsizetype characterCount(const QString &text)
{
    return text.toUcs4().size();
}

} // namespace

QString AuthStore::purposeText(EmailPurpose purpose)
{
    switch (purpose) {
    case EmailPurpose::confirmAccount:
        return QStringLiteral("confirmAccount");
    case EmailPurpose::resetPassword:
        return QStringLiteral("resetPassword");
    case EmailPurpose::existingAccount:
        return QStringLiteral("existingAccount");
    }
    return {};
}

std::optional<AuthStore::EmailPurpose> AuthStore::purposeFromText(const QString &text)
{
    for (const EmailPurpose purpose :
         {EmailPurpose::confirmAccount, EmailPurpose::resetPassword, EmailPurpose::existingAccount}) {
        if (purposeText(purpose) == text)
            return purpose;
    }
    return std::nullopt;
}

AuthStore::AuthStore(SupabaseAuth &auth, SecretStore &secrets, QSettings &settings, bool restore,
                     QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_secrets(secrets)
    , m_settings(settings)
{
    if (restore) {
        const std::optional<QString> stored = m_secrets.string(account(kSessionAccount));
        if (stored) {
            if (auto session = AuthSession::fromJson(stored->toUtf8())) {
                assignSession(session);
                setState(State::signedIn(session->email));
                // Assigning rewrites the record, so one that does not read is removed here.
                setEmailChange(readEmailChange());
                return;
            }
        }
    }
    if (const auto pending = readPendingEmail())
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
    if (m_error == error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void AuthStore::assignSession(std::optional<AuthSession> session)
{
    m_session = std::move(session);
    // The result of the write is ignored: the in-memory session stays as assigned.
    m_secrets.set(m_session ? QString::fromUtf8(m_session->toJson()) : QString(), account(kSessionAccount));
}

void AuthStore::setEmailChange(std::optional<PendingEmailChange> change)
{
    const bool changed = m_emailChange != change;
    m_emailChange = std::move(change);
    // The verifier is a secret: it lives in the secret store, the rest in the settings.
    if (!m_emailChange) {
        m_settings.remove(QLatin1String(kPendingEmailChangeKey));
        m_secrets.set(QString(), account(kPendingChangeVerifierAccount));
    } else {
        QJsonObject record{{QStringLiteral("email"), m_emailChange->email},
                           {QStringLiteral("halfConfirmed"), m_emailChange->halfConfirmed}};
        if (m_emailChange->error)
            record.insert(QStringLiteral("error"), *m_emailChange->error);
        m_settings.setValue(QLatin1String(kPendingEmailChangeKey),
                            QJsonDocument(record).toJson(QJsonDocument::Compact));
        m_secrets.set(m_emailChange->verifier, account(kPendingChangeVerifierAccount));
    }
    if (changed)
        Q_EMIT emailChangeChanged();
}

std::optional<QJsonObject> AuthStore::readRecord(const char *key) const
{
    const QJsonDocument document =
        QJsonDocument::fromJson(m_settings.value(QLatin1String(key)).toByteArray());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> AuthStore::readVerifier(const char *accountName) const
{
    std::optional<QString> verifier = m_secrets.string(account(accountName));
    if (!verifier || verifier->isEmpty())
        return std::nullopt;
    return verifier;
}

std::optional<AuthStore::PendingEmailChange> AuthStore::readEmailChange() const
{
    const std::optional<QJsonObject> record = readRecord(kPendingEmailChangeKey);
    if (!record)
        return std::nullopt;
    const QJsonValue email = record->value(QStringLiteral("email"));
    const QJsonValue halfConfirmed = record->value(QStringLiteral("halfConfirmed"));
    const QJsonValue error = record->value(QStringLiteral("error"));
    if (!email.isString() || !halfConfirmed.isBool())
        return std::nullopt;
    if (!error.isUndefined() && !error.isNull() && !error.isString())
        return std::nullopt;
    const std::optional<QString> verifier = readVerifier(kPendingChangeVerifierAccount);
    if (!verifier)
        return std::nullopt;
    PendingEmailChange change{email.toString(), *verifier, halfConfirmed.toBool(), std::nullopt};
    if (error.isString())
        change.error = error.toString();
    return change;
}

std::optional<AuthStore::PendingEmail> AuthStore::readPendingEmail() const
{
    const std::optional<QJsonObject> record = readRecord(kPendingEmailSignInKey);
    if (!record)
        return std::nullopt;
    const QJsonValue email = record->value(QStringLiteral("email"));
    const QJsonValue purposeValue = record->value(QStringLiteral("purpose"));
    if (!email.isString() || !purposeValue.isString())
        return std::nullopt;
    const auto purpose = purposeFromText(purposeValue.toString());
    if (!purpose)
        return std::nullopt;
    const std::optional<QString> verifier = readVerifier(kPendingSignInVerifierAccount);
    if (!verifier)
        return std::nullopt;
    return PendingEmail{email.toString(), *verifier, *purpose};
}

void AuthStore::writePendingEmail(const PendingEmail &pending)
{
    const QJsonObject record{{QStringLiteral("email"), pending.email},
                             {QStringLiteral("purpose"), purposeText(pending.purpose)}};
    m_secrets.set(pending.verifier, account(kPendingSignInVerifierAccount));
    m_settings.setValue(QLatin1String(kPendingEmailSignInKey),
                        QJsonDocument(record).toJson(QJsonDocument::Compact));
}

void AuthStore::removePendingEmail()
{
    m_settings.remove(QLatin1String(kPendingEmailSignInKey));
    m_secrets.set(QString(), account(kPendingSignInVerifierAccount));
}

std::optional<QString> AuthStore::userId() const
{
    if (!m_state.isSignedIn() || !m_session)
        return std::nullopt;
    return m_session->userId();
}

std::optional<QString> AuthStore::displayName() const
{
    if (!m_state.isSignedIn() || !m_session)
        return std::nullopt;
    return m_session->name;
}

void AuthStore::setUrlOpener(UrlOpener opener)
{
    m_openUrl = std::move(opener);
}

// --- Tokens and sign-out ---

QCoro::Task<Result<QString, AuthError>> AuthStore::accessToken(bool forceRefresh)
{
    QPointer<AuthStore> self(this);
    if (!m_session)
        co_return fail(AuthError::signedOut());
    const AuthSession current = *m_session;
    const auto now = QDateTime::currentDateTimeUtc();
    if (!forceRefresh && now.msecsTo(current.expiresAt) >= std::chrono::milliseconds(kRefreshMargin).count())
        co_return current.accessToken;

    if (m_refreshTask) {
        // Join the renewal in flight; only its starter stores the session or signs out.
        const std::shared_ptr<TokenRenewal> renewal = m_refreshTask;
        co_await qCoro(renewal.get(), &TokenRenewal::settled);
        if (!self)
            co_return fail(AuthError::signedOut());
        if (renewal->superseded)
            co_return co_await accessToken(forceRefresh);
        // Copy before returning: every caller that joined reads the same outcome, and QCoro 0.8
        // moves from an lvalue that is co_returned as a different type (here QString into Result).
        if (renewal->outcome->ok()) {
            QString token = renewal->outcome->value().accessToken;
            co_return token;
        }
        AuthError error = renewal->outcome->error();
        co_return fail(std::move(error));
    }

    const auto renewal = std::make_shared<TokenRenewal>(current.refreshToken);
    m_refreshTask = renewal;
    auto outcome = co_await m_auth.refresh(current);
    if (!self) {
        renewal->superseded = true;
        Q_EMIT renewal->settled();
        co_return fail(AuthError::signedOut());
    }
    if (m_refreshTask == renewal)
        m_refreshTask.reset();

    // A sign-out, an account deletion or a newer sign-in happened while the renewal ran: its
    // result belongs to a session that is gone, so it neither replaces the session nor signs
    // anyone out. Callers start over with whatever session there is now.
    if (!m_session || m_session->refreshToken != renewal->startedFrom()) {
        qCInfo(Log::account) << "token renewal finished after the session changed; dropping its result";
        renewal->superseded = true;
        Q_EMIT renewal->settled();
        co_return co_await accessToken(forceRefresh);
    }

    renewal->outcome = outcome;
    if (outcome) {
        assignSession(outcome.value());
        Q_EMIT renewal->settled();
        co_return outcome->accessToken;
    }
    const AuthError error = outcome.error();
    if (!error.isTransient()) {
        qCCritical(Log::account).noquote()
            << QStringLiteral("token refresh rejected: %1").arg(error.message());
        //: Shown on the sign-in form after the service refused to renew the session.
        signOutLocally(tr("Your session has expired. Sign in again."));
        Q_EMIT renewal->settled();
        co_return fail(AuthError::signedOut());
    }
    qCCritical(Log::account).noquote()
        << QStringLiteral("token refresh failed, keeping the session: %1").arg(error.message());
    Q_EMIT renewal->settled();
    if (!forceRefresh && current.expiresAt > QDateTime::currentDateTimeUtc())
        co_return current.accessToken;
    co_return fail(error);
}

QCoro::Task<void> AuthStore::signOut()
{
    QPointer<AuthStore> self(this);
    if (!m_session) {
        signOutLocally();
        co_return;
    }
    const AuthSession session = *m_session;
    co_await m_auth.signOut(session);
    if (!self)
        co_return;
    signOutLocally();
}

void AuthStore::signOutLocally(std::optional<QString> message)
{
    assignSession(std::nullopt);
    setEmailChange(std::nullopt);
    setError(std::move(message));
    setState(State::signedOut());
    qCInfo(Log::account) << "signed out";
    Q_EMIT accountChanged();
}

// --- Account changes ---

QCoro::Task<Result<void, AuthError>> AuthStore::requireSession()
{
    QPointer<AuthStore> self(this);
    const auto token = co_await accessToken(false);
    if (!self)
        co_return fail(AuthError::signedOut());
    if (!token)
        co_return fail(token.error());
    if (!m_session)
        co_return fail(AuthError::signedOut());
    co_return {};
}

QCoro::Task<Result<void, AuthError>> AuthStore::changePassword(QString password)
{
    QPointer<AuthStore> self(this);
    const auto ready = co_await requireSession();
    if (!self)
        co_return fail(AuthError::signedOut());
    if (!ready)
        co_return ready;
    const auto updated = co_await m_auth.updatePassword(password, *m_session);
    if (!updated)
        co_return updated;
    qCInfo(Log::account) << "password changed";
    co_return {};
}

QCoro::Task<Result<void, AuthError>> AuthStore::requestEmailChange(QString email)
{
    QPointer<AuthStore> self(this);
    const QString address = email.trimmed();
    if (!address.contains(QLatin1Char('@')))
        co_return fail(AuthError::server(tr("Enter your email address.")));
    if (m_state.isSignedIn() && address.toLower() == m_state.email().toLower())
        co_return fail(AuthError::server(tr("That's already your email.")));
    const auto ready = co_await requireSession();
    if (!self)
        co_return fail(AuthError::signedOut());
    if (!ready)
        co_return ready;
    const QString verifier = SupabaseAuth::makeCodeVerifier();
    const AuthSession requestedFor = *m_session;
    const auto requested = co_await m_auth.changeEmail(address, verifier, requestedFor);
    if (!self)
        co_return fail(AuthError::signedOut());
    if (!requested)
        co_return requested;
    // A sign-out (or another account's sign-in) while the request ran: the change belongs to an
    // account that is gone from here and must not be offered to whoever is signed in now.
    if (!m_state.isSignedIn() || !m_session || m_session->userId() != requestedFor.userId())
        co_return fail(AuthError::signedOut());
    setEmailChange(PendingEmailChange{address, verifier, false, std::nullopt});
    qCInfo(Log::account) << "email change requested";
    co_return {};
}

QCoro::Task<Result<void, AuthError>> AuthStore::confirmEmailChange(QString code)
{
    QPointer<AuthStore> self(this);
    if (!m_emailChange || !m_state.isSignedIn())
        co_return {};
    const QString digits = numericCharacters(code);
    if (characterCount(digits) < 6)
        co_return fail(AuthError::server(tr("Enter the code from the email.")));
    const QString newAddress = m_emailChange->email;
    const QString signedInAddress = m_state.email();
    auto verified = co_await m_auth.verifyEmailChange(newAddress, digits);
    if (!self)
        co_return fail(AuthError::signedOut());
    if (!verified && verified.error().kind() == AuthError::Kind::server) {
        // The code may have been the one sent to the current address.
        verified = co_await m_auth.verifyEmailChange(signedInAddress, digits);
        if (!self)
            co_return fail(AuthError::signedOut());
    }
    if (!verified)
        co_return fail(verified.error());
    emailChangeResult(verified.value());
    co_return {};
}

QCoro::Task<void> AuthStore::refreshPendingEmailChange()
{
    QPointer<AuthStore> self(this);
    if (!m_emailChange)
        co_return;
    const auto token = co_await accessToken(true);
    if (!self || !token || !m_session || !m_emailChange)
        co_return;
    if (m_session->email.toLower() == m_emailChange->email.toLower())
        emailChangeResult(*m_session);
}

QCoro::Task<void> AuthStore::handleEmailChangeLink(QUrl url)
{
    QPointer<AuthStore> self(this);
    if (!m_emailChange)
        co_return;
    if (const auto message = SupabaseAuth::callbackError(url)) {
        qCInfo(Log::account).noquote() << QStringLiteral("email change link: %1").arg(*message);
        emailChangeResult(std::nullopt);
        co_return;
    }
    std::optional<AuthError> failure;
    const auto code = SupabaseAuth::callbackCode(url);
    if (code) {
        const auto exchanged = co_await m_auth.exchangeCode(code.value(), m_emailChange->verifier);
        if (!self)
            co_return;
        if (exchanged) {
            emailChangeResult(exchanged.value());
            co_return;
        }
        failure = exchanged.error();
    } else {
        failure = code.error();
    }
    qCCritical(Log::account).noquote()
        << QStringLiteral("email change link failed: %1").arg(failure->message());
    if (m_emailChange) {
        PendingEmailChange change = *m_emailChange;
        change.error = failure->message();
        setEmailChange(change);
    }
}

void AuthStore::emailChangeResult(std::optional<AuthSession> session)
{
    if (!session) {
        qCInfo(Log::account) << "email change confirmed by one address";
        if (m_emailChange) {
            PendingEmailChange change = *m_emailChange;
            change.halfConfirmed = true;
            setEmailChange(change);
            change.error.reset();
            setEmailChange(change);
        }
        return;
    }
    // The exchange may finish after a sign-out or after someone else signed in: a finished change
    // only updates the account that is still signed in, it never signs anyone in.
    if (!m_state.isSignedIn() || !m_session || m_session->userId() != session->userId()) {
        qCInfo(Log::account) << "email change finished for an account that is no longer signed in";
        return;
    }
    setEmailChange(std::nullopt);
    assignSession(*session);
    setState(State::signedIn(session->email));
    qCInfo(Log::account) << "email changed";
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
    if (const auto pending = readPendingEmail())
        setState(State::awaitingEmail(pending->email, pending->purpose));
    else
        setState(State::signedOut());
}

void AuthStore::completeSignIn(const AuthSession &session)
{
    removePendingEmail();
    m_resetSession.reset();
    assignSession(session);
    setError(std::nullopt);
    setState(State::signedIn(session.email));
    qCInfo(Log::account) << "signed in";
    Q_EMIT accountChanged();
}

void AuthStore::beginEmailWait(const QString &email, const QString &verifier, EmailPurpose purpose)
{
    writePendingEmail(PendingEmail{email, verifier, purpose});
    setError(std::nullopt);
    setState(State::awaitingEmail(email, purpose));
    qCInfo(Log::account).noquote() << QStringLiteral("%1 email sent").arg(purposeText(purpose));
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
        removePendingEmail();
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
    const QString digits = numericCharacters(code);
    if (characterCount(digits) < 6) {
        setError(tr("Enter the code from the email."));
        co_return;
    }
    setError(std::nullopt);
    const QString type =
        purpose == EmailPurpose::confirmAccount ? QStringLiteral("email") : QStringLiteral("recovery");
    const quint64 flow = m_cancellations;
    const auto session = co_await m_auth.verifyCode(email, digits, type);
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
    removePendingEmail();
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

QCoro::Task<void> AuthStore::finishCallbackSignIn(QUrl url, QString verifier,
                                                  std::optional<EmailPurpose> purpose)
{
    QPointer<AuthStore> self(this);
    const auto code = SupabaseAuth::callbackCode(url);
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
    m_webAuthVerifiers.append(verifier);
    while (m_webAuthVerifiers.size() > kMaxOpenGoogleSignIns)
        m_webAuthVerifiers.removeFirst();
    setState(State::signingIn());
    if (!m_openUrl || !m_openUrl(url)) {
        // No page is open, so no callback of this sign-in can come; the next link that arrives
        // belongs to whatever e-mail flow is pending.
        m_webAuthVerifiers.removeOne(verifier);
        failSignIn(AuthError::server(tr("Couldn't open the sign-in page.")), false);
    }
}

void AuthStore::cancelGoogleSignIn()
{
    if (m_webAuthVerifiers.isEmpty())
        return;
    ++m_cancellations;
    m_webAuthVerifiers.clear();
    if (m_state.kind() == State::Kind::signingIn)
        setState(State::signedOut());
}

bool AuthStore::leaveToOtherFlows() const
{
    // Once someone is signed in or a verified reset waits for its new password, a page left open
    // from before cannot fail that: the link is then an e-mail change's or a stale one, never a
    // reason to go back to the sign-in form.
    return m_state.isSignedIn() || m_state.kind() == State::Kind::choosingPassword ||
           readPendingEmail().has_value();
}

QCoro::Task<bool> AuthStore::finishGoogleSignIn(QUrl url)
{
    QPointer<AuthStore> self(this);
    // A callback does not say which page it comes from, nor whether it is a browser sign-in or an
    // e-mail link at all: the code is tried with the verifiers of the open pages, newest first,
    // and a callback none of them can use goes on to the e-mail flows.
    const auto code = SupabaseAuth::callbackCode(url);
    if (!code) {
        if (leaveToOtherFlows())
            co_return false;
        m_webAuthVerifiers.clear();
        failSignIn(code.error(), false);
        co_return true;
    }
    // The signed-in view and the new-password page stay up while a code is tried: should the link
    // turn out to be none of these pages', it is a stale one and they must still be there.
    if (!m_state.isSignedIn() && m_state.kind() != State::Kind::choosingPassword)
        setState(State::signingIn());
    std::optional<AuthError> failure;
    const QStringList verifiers = m_webAuthVerifiers;
    const quint64 flow = m_cancellations;
    for (auto verifier = verifiers.crbegin(); verifier != verifiers.crend(); ++verifier) {
        const auto session = co_await m_auth.exchangeCode(code.value(), *verifier);
        // A cancelled sign-in consumes the link: it must neither sign in nor reach another flow.
        if (!self || cancelledSince(flow))
            co_return true;
        if (session) {
            m_webAuthVerifiers.removeOne(*verifier);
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
    m_webAuthVerifiers.clear();
    failSignIn(failure.value_or(AuthError::invalidCallback()), false);
    co_return true;
}

// --- Links ---

QCoro::Task<void> AuthStore::handleUrl(QUrl url)
{
    QPointer<AuthStore> self(this);
    if (!SupabaseAuth::isCallbackAddress(url)) {
        // Any program or page can hand us a "daloro:" link; only the sign-in callback is ours to
        // read, and anything else must not consume a flow that is waiting for one.
        qCWarning(Log::account) << "ignored a link that is not a sign-in callback";
        co_return;
    }
    if (!m_webAuthVerifiers.isEmpty()) {
        const bool handled = co_await finishGoogleSignIn(url);
        if (!self || handled)
            co_return;
    }
    if (m_state.isSignedIn() && m_emailChange) {
        co_await handleEmailChangeLink(url);
        co_return;
    }
    if (const auto pending = readPendingEmail()) {
        co_await finishCallbackSignIn(url, pending->verifier, pending->purpose);
        co_return;
    }
    qCInfo(Log::account) << "sign-in link opened without a pending email sign-in";
    //: Shown when a sign-in link is opened that no sign-in is waiting for.
    setError(tr("That sign-in link has already been used or expired. Request a new one."));
}

} // namespace daloro
