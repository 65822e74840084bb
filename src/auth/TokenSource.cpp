/*
 * Hands out access tokens from the session in memory, which setSession() also writes to the secret
 * store. While the token has enough time left, accessToken() answers at once; otherwise the first
 * caller starts renew() and later ones join it. renew() updates the session or reports a refusal
 * before the waiting callers read the shared outcome. Each coroutine checks its QPointer after
 * suspending, as the object may be gone by then.
 */
#include "auth/TokenSource.h"

#include "auth/SupabaseAuth.h"
#include "core/Log.h"
#include "core/SecretStore.h"

#include <QDateTime>
#include <QPointer>

namespace daloro {

namespace {

QString sessionAccount()
{
    return QLatin1String(TokenSource::kSessionAccount);
}

} // namespace

TokenSource::TokenSource(SupabaseAuth &auth, SecretStore &secrets, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_secrets(secrets)
{}

TokenSource::~TokenSource() = default;

// Leaves m_session alone: a stored session takes effect only once it is passed to setSession().
std::optional<AuthSession> TokenSource::storedSession() const
{
    const std::optional<QString> stored = m_secrets.string(sessionAccount());
    if (!stored)
        return std::nullopt;
    return AuthSession::fromJson(stored->toUtf8());
}

void TokenSource::setSession(std::optional<AuthSession> session)
{
    m_session = std::move(session);
    // Reads m_session because `session` has been moved from.
    m_secrets.set(m_session ? QString::fromUtf8(m_session->toJson()) : QString(), sessionAccount());
}

QCoro::Task<Result<QString, AuthError>> TokenSource::accessToken(bool forceRefresh)
{
    QPointer<TokenSource> self(this);
    if (!m_session)
        co_return fail(AuthError::signedOut());
    const AuthSession current = *m_session;
    const auto now = m_auth.clock().wallTime();
    // With 60000 ms left the token is returned, with 59999 ms it is renewed; an expired one gives
    // a negative number and is renewed too.
    if (!forceRefresh && now.msecsTo(current.expiresAt) >= std::chrono::milliseconds(kRefreshMargin).count())
        co_return current.accessToken;

    const bool started = !m_renewal.running();
    if (started)
        m_renewal.start(renew(current));
    const Renewal renewal = co_await m_renewal.join();
    if (!self)
        co_return fail(AuthError::signedOut());
    // Starting over reads m_session afresh, so a sign-out ends in signedOut.
    if (!renewal)
        co_return co_await accessToken(forceRefresh);
    if (renewal->ok()) {
        QString token = renewal->value().accessToken;
        co_return token;
    }
    // A caller that joined gets the outcome exactly as it came; the fallbacks are the starter's.
    AuthError error = renewal->error();
    if (!started)
        co_return fail(std::move(error));
    if (!error.isTransient())
        co_return fail(AuthError::signedOut());
    // The clock is read again because the renewal took time: of 40 s left, a failure after 10 s
    // still returns the old token, one after 45 s the error.
    if (!forceRefresh && current.expiresAt > m_auth.clock().wallTime())
        co_return current.accessToken;
    co_return fail(std::move(error));
}

QCoro::Task<Result<AuthSession, AuthError>> TokenSource::usableSession()
{
    QPointer<TokenSource> self(this);
    const auto token = co_await accessToken(false);
    if (!self)
        co_return fail(AuthError::signedOut());
    if (!token)
        co_return fail(token.error());
    if (!m_session)
        co_return fail(AuthError::signedOut());
    // Copied only now, since a renewal replaces the session and an earlier copy would hold old
    // tokens.
    AuthSession session = *m_session;
    co_return session;
}

QCoro::Task<TokenSource::Renewal> TokenSource::renew(AuthSession current)
{
    QPointer<TokenSource> self(this);
    auto outcome = co_await m_auth.refresh(current);
    // A sign-out, an account deletion or a newer sign-in happened while the renewal ran: its
    // result belongs to a session that is gone, so it neither replaces the session nor signs
    // anyone out.
    if (!self)
        co_return std::nullopt;
    // The refresh token identifies the session.
    if (!m_session || m_session->refreshToken != current.refreshToken) {
        qCInfo(Log::account) << "token renewal finished after the session changed; dropping its result";
        co_return std::nullopt;
    }
    if (outcome) {
        setSession(outcome.value());
    } else if (!outcome.error().isTransient()) {
        qCCritical(Log::account).noquote()
            << QStringLiteral("token refresh rejected: %1").arg(outcome.error().message());
        // Only the local outcome is used afterwards, so a slot that clears the session does not
        // alter it.
        Q_EMIT renewalRefused();
    } else {
        qCCritical(Log::account).noquote()
            << QStringLiteral("token refresh failed, keeping the session: %1").arg(outcome.error().message());
    }
    Renewal renewal = std::move(outcome);
    co_return renewal;
}

} // namespace daloro
