#pragma once

#include "auth/AuthError.h"
#include "auth/AuthSession.h"
#include "core/Result.h"
#include "core/SharedTask.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace daloro {

class SecretStore;
class SupabaseAuth;

// The signed-in session and the access tokens cut from it: keeps the session in the secret store
// and renews it when it runs low, with one renewal shared by every caller that asks meanwhile.
//
// Main thread. The client and the secret store must outlive it.
class TokenSource : public QObject
{
    Q_OBJECT
public:
    static constexpr auto kSessionAccount = "supabase-session";
    // A token with at least this much time left is handed out unchanged.
    static constexpr std::chrono::seconds kRefreshMargin{60};

    TokenSource(SupabaseAuth &auth, SecretStore &secrets, QObject *parent = nullptr);
    ~TokenSource() override;

    // The session kept in the secret store; none when there is none or it does not read.
    [[nodiscard]] std::optional<AuthSession> storedSession() const;

    [[nodiscard]] const std::optional<AuthSession> &session() const { return m_session; }
    // Every assignment is written to the secret store (none removes the item); the result of the
    // write is ignored, the session in memory stays as assigned.
    void setSession(std::optional<AuthSession> session);

    // The access token of the session, renewed first when it has less than the margin left or
    // when forced. A renewal the service refuses emits renewalRefused() (its starter then fails
    // with signedOut, callers that joined with the refusal); one that cannot reach the service
    // keeps the session, and its starter gets the old token while that is still valid and not
    // forced. A renewal that finishes after the session changed is dropped and its callers start
    // over with the session there is then.
    QCoro::Task<Result<QString, AuthError>> accessToken(bool forceRefresh);

    // The session to act on with the service: renewed first when due (as by accessToken); fails
    // when there is none afterwards.
    QCoro::Task<Result<AuthSession, AuthError>> usableSession();

Q_SIGNALS:
    // The service refused to renew the session: it cannot be used any more. Emitted before any
    // caller of the renewal resumes, so a direct connection has signed out by then.
    void renewalRefused();

private:
    // The renewal's outcome; none when the session changed while it ran.
    using Renewal = std::optional<Result<AuthSession, AuthError>>;

    QCoro::Task<Renewal> renew(AuthSession current);

    SupabaseAuth &m_auth;
    SecretStore &m_secrets;
    std::optional<AuthSession> m_session;
    SharedTask<Renewal> m_renewal;
};

} // namespace daloro
