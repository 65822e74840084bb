#pragma once

#include "auth/AuthError.h"
#include "auth/AuthSession.h"
#include "auth/CallbackLink.h"
#include "auth/PendingEmailRecords.h"
#include "core/Result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace daloro {

class AuthStore;
class SupabaseAuth;
class TokenSource;

// A signed-in user's change of e-mail address: the request, its confirmation by code, by link or
// elsewhere, and the change in progress, kept across launches. The service may ask both the old
// and the new address to confirm; the change is complete once it hands out a session with the new
// address, which completed() passes on.
//
// Main thread. Owned by the sign-in store, whose state it reads to know who is signed in; the
// client, the token source and the records must outlive it. Operations re-read the pending change
// and the signed-in account after every wait.
class EmailChangeFlow : public QObject
{
    Q_OBJECT
public:
    EmailChangeFlow(const AuthStore &store, SupabaseAuth &auth, TokenSource &tokens,
                    PendingEmailRecords &records, QObject *parent = nullptr);

    [[nodiscard]] const std::optional<PendingEmailChange> &pending() const { return m_pending; }
    // Every assignment is written to the records; none abandons the change.
    void setPending(std::optional<PendingEmailChange> change);

    QCoro::Task<Result<void, AuthError>> request(QString email);
    QCoro::Task<Result<void, AuthError>> confirm(QString code);
    // Notices a change that was confirmed elsewhere. Never fails.
    QCoro::Task<void> refresh();
    // A callback link while a change is pending. Never fails: a link's failure is kept in the
    // pending change's error.
    QCoro::Task<void> handleLink(CallbackLink link);

Q_SIGNALS:
    void pendingChanged();
    // The change is complete: `session` belongs to the account still signed in and carries the new
    // address. The pending change is gone already; the receiver takes the session.
    void completed(const daloro::AuthSession &session);

private:
    // Whether the account of `session` is the one signed in now.
    [[nodiscard]] bool signedInAs(const AuthSession &session) const;
    // One address confirmed (no session), or the change complete.
    void result(std::optional<AuthSession> session);

    const AuthStore &m_store;
    SupabaseAuth &m_auth;
    TokenSource &m_tokens;
    PendingEmailRecords &m_records;
    std::optional<PendingEmailChange> m_pending;
};

} // namespace daloro
