/*
 * Carries a change of address from the request, through one or two confirmations, to the session
 * that has the new address. A request leaves a pending change holding the address and the
 * verifier; a typed code, a link or a forced token renewal can then each yield a session, and all
 * three hand it to result(), which decides whether the change is finished. Each pending change
 * goes through setPending(), so memory, records and signal stay in step. Coroutines guard
 * themselves with a QPointer, because the flow may be destroyed while they wait, and touch members
 * only after checking it.
 */
#include "auth/EmailChangeFlow.h"

#include "auth/AuthStore.h"
#include "auth/EmailCode.h"
#include "auth/SupabaseAuth.h"
#include "auth/TokenSource.h"
#include "core/Log.h"

#include <QPointer>

namespace daloro {

// Starts with no pending change and reads nothing from the records; a saved change enters through
// setPending().
EmailChangeFlow::EmailChangeFlow(const AuthStore &store, SupabaseAuth &auth, TokenSource &tokens,
                                 PendingEmailRecords &records, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_auth(auth)
    , m_tokens(tokens)
    , m_records(records)
{}

// The records are written even when the value is the same, but the signal is sent only for a
// difference, and after the new value is in place, so receivers can read it through pending().
void EmailChangeFlow::setPending(std::optional<PendingEmailChange> change)
{
    const bool changed = m_pending != change;
    m_pending = std::move(change);
    m_records.setChange(m_pending);
    if (changed)
        Q_EMIT pendingChanged();
}

QCoro::Task<Result<void, AuthError>> EmailChangeFlow::request(QString email)
{
    QPointer<EmailChangeFlow> self(this);
    const QString address = email.trimmed();
    if (!address.contains(QLatin1Char('@')))
        co_return fail(AuthError::server(tr("Enter your email address.")));
    const AuthStore::State &state = m_store.state();
    if (state.isSignedIn() && address.toLower() == state.email().toLower())
        co_return fail(AuthError::server(tr("That's already your email.")));
    const auto session = co_await m_tokens.usableSession();
    if (!self)
        co_return fail(AuthError::signedOut());
    if (!session)
        co_return fail(session.error());
    // The same verifier goes out with the request and into the pending change: handleLink() must
    // present it to exchange the link's code.
    const QString verifier = SupabaseAuth::makeCodeVerifier();
    const AuthSession requestedFor = session.value();
    const auto requested = co_await m_auth.changeEmail(address, verifier, requestedFor);
    if (!self)
        co_return fail(AuthError::signedOut());
    if (!requested)
        co_return requested;
    // A sign-out (or another account's sign-in) while the request ran: the change belongs to an
    // account that is gone from here and must not be offered to whoever is signed in now.
    if (!signedInAs(requestedFor))
        co_return fail(AuthError::signedOut());
    setPending(PendingEmailChange{address, verifier, false, std::nullopt});
    qCInfo(Log::account) << "email change requested";
    co_return {};
}

// With nothing pending or nobody signed in this succeeds without asking the service.
QCoro::Task<Result<void, AuthError>> EmailChangeFlow::confirm(QString code)
{
    QPointer<EmailChangeFlow> self(this);
    if (!m_pending || !m_store.state().isSignedIn())
        co_return {};
    // "12 34-56" is sent as "123456"; "12345" is refused here without a request.
    const std::optional<QString> digits = emailCodeDigits(code);
    if (!digits)
        co_return fail(AuthError::server(tr("Enter the code from the email.")));
    // Both addresses are copied before the wait, since the pending change and the state may be
    // replaced during it.
    const QString newAddress = m_pending->email;
    const QString signedInAddress = m_store.state().email();
    auto verified = co_await m_auth.verifyEmailChange(newAddress, *digits);
    if (!self)
        co_return fail(AuthError::signedOut());
    // Only a refusal by the service leads to the second try; other failures, such as a lost
    // connection, are returned as they are.
    if (!verified && verified.error().kind() == AuthError::Kind::server) {
        // The code may have been the one sent to the current address.
        verified = co_await m_auth.verifyEmailChange(signedInAddress, *digits);
        if (!self)
            co_return fail(AuthError::signedOut());
    }
    if (!verified)
        co_return fail(verified.error());
    result(verified.value());
    co_return {};
}

QCoro::Task<void> EmailChangeFlow::refresh()
{
    QPointer<EmailChangeFlow> self(this);
    if (!m_pending)
        co_return;
    // The renewal is forced so that the session's address is the service's current one, not that
    // of an older session.
    const auto token = co_await m_tokens.accessToken(true);
    if (!self || !token || !m_tokens.session() || !m_pending)
        co_return;
    if (m_tokens.session()->email.toLower() == m_pending->email.toLower())
        result(*m_tokens.session());
}

QCoro::Task<void> EmailChangeFlow::handleLink(CallbackLink link)
{
    QPointer<EmailChangeFlow> self(this);
    if (!m_pending)
        co_return;
    if (const auto &message = link.message) {
        qCInfo(Log::account).noquote() << QStringLiteral("email change link: %1").arg(*message);
        result(std::nullopt);
        co_return;
    }
    std::optional<AuthError> failure;
    const Result<QString, AuthError> &code = link.code;
    if (code) {
        const auto exchanged = co_await m_auth.exchangeCode(code.value(), m_pending->verifier);
        if (!self)
            co_return;
        if (exchanged) {
            result(exchanged.value());
            co_return;
        }
        failure = exchanged.error();
    } else {
        failure = code.error();
    }
    qCCritical(Log::account).noquote()
        << QStringLiteral("email change link failed: %1").arg(failure->message());
    // Checked again because the change may have ended during the exchange. A copy is edited and
    // set, as altering m_pending in place would skip the records and the signal.
    if (m_pending) {
        PendingEmailChange change = *m_pending;
        change.error = failure->message();
        setPending(change);
    }
}

// Compares user ids, not addresses, since the address is what differs between the two sessions
// once a change completes.
bool EmailChangeFlow::signedInAs(const AuthSession &session) const
{
    return m_store.state().isSignedIn() && m_tokens.session() &&
           m_tokens.session()->userId() == session.userId();
}

void EmailChangeFlow::result(std::optional<AuthSession> session)
{
    if (!session) {
        qCInfo(Log::account) << "email change confirmed by one address";
        if (m_pending) {
            PendingEmailChange change = *m_pending;
            change.halfConfirmed = true;
            setPending(change);
            change.error.reset();
            setPending(change);
        }
        return;
    }
    // The exchange may finish after a sign-out or after someone else signed in: a finished change
    // only updates the account that is still signed in, it never signs anyone in.
    if (!signedInAs(*session)) {
        qCInfo(Log::account) << "email change finished for an account that is no longer signed in";
        return;
    }
    setPending(std::nullopt);
    Q_EMIT completed(*session);
    qCInfo(Log::account) << "email changed";
}

} // namespace daloro
