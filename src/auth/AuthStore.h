#pragma once

#include "auth/AuthError.h"
#include "auth/AuthSession.h"
#include "auth/CallbackLink.h"
#include "auth/EmailChangeFlow.h"
#include "auth/PendingEmailRecords.h"
#include "auth/TokenSource.h"
#include "core/Result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QSettings;

namespace daloro {

class SecretStore;
class SupabaseAuth;

// The one object that knows whether a user is signed in. It publishes the sign-in state and the
// user-facing error line, runs the sign-in flows (password, sign-up, e-mailed codes and links,
// password reset, the browser sign-in) and routes the links that come back through the "daloro"
// URL scheme. The session and its tokens are the token source's, the unfinished e-mail flows are
// kept by the pending e-mail records, and a signed-in user's change of address is the e-mail
// change flow's; the store owns all three and speaks for them to the views.
//
// Main thread only. Operations that wait for the sign-in service resume on the main thread; other
// operations may run meanwhile, so each re-reads the fields it needs after every wait, and a
// sign-in step that the user cancelled meanwhile drops its outcome. The client, the secret store
// and the settings must outlive the store.
class AuthStore : public QObject
{
    Q_OBJECT
public:
    using EmailPurpose = daloro::EmailPurpose;
    using PendingEmailChange = daloro::PendingEmailChange;

    // What the sign-in window shows; a user is signed in exactly when the kind is signedIn.
    class State
    {
    public:
        enum class Kind { signedOut, signingIn, awaitingEmail, choosingPassword, signedIn };

        static State signedOut() { return State(Kind::signedOut); }
        static State signingIn() { return State(Kind::signingIn); }
        static State awaitingEmail(QString email, EmailPurpose purpose)
        {
            return State(Kind::awaitingEmail, std::move(email), purpose);
        }
        static State choosingPassword(QString email)
        {
            return State(Kind::choosingPassword, std::move(email));
        }
        static State signedIn(QString email) { return State(Kind::signedIn, std::move(email)); }

        [[nodiscard]] Kind kind() const { return m_kind; }
        // The address of awaitingEmail, choosingPassword and signedIn; empty otherwise.
        [[nodiscard]] const QString &email() const { return m_email; }
        // Meaningful for awaitingEmail only.
        [[nodiscard]] EmailPurpose purpose() const { return m_purpose; }
        [[nodiscard]] bool isSignedIn() const { return m_kind == Kind::signedIn; }

        bool operator==(const State &) const = default;

    private:
        explicit State(Kind kind, QString email = {}, EmailPurpose purpose = EmailPurpose::confirmAccount)
            : m_kind(kind)
            , m_email(std::move(email))
            , m_purpose(purpose)
        {}
        Kind m_kind;
        QString m_email;
        EmailPurpose m_purpose;
    };

    // Opens an address in the user's browser; returns whether it could.
    using UrlOpener = std::function<bool(const QUrl &)>;

    static constexpr auto kSessionAccount = TokenSource::kSessionAccount;
    static constexpr auto kPendingSignInVerifierAccount = PendingEmailRecords::kSignInVerifierAccount;
    static constexpr auto kPendingChangeVerifierAccount = PendingEmailRecords::kChangeVerifierAccount;
    static constexpr auto kPendingEmailSignInKey = PendingEmailRecords::kSignInKey;
    static constexpr auto kPendingEmailChangeKey = PendingEmailRecords::kChangeKey;
    // Browser sign-in pages whose callbacks are still accepted.
    static constexpr qsizetype kMaxOpenGoogleSignIns = 4;

    // With `restore`, the saved session (or else the pending e-mail sign-in) is brought back.
    AuthStore(SupabaseAuth &auth, SecretStore &secrets, QSettings &settings, bool restore,
              QObject *parent = nullptr);
    ~AuthStore() override;

    // What the message under the form reports: a failure, or the end of something the user asked
    // for that signed them out (their account's deletion), which is no failure of theirs.
    enum class MessageKind { failure, notice };

    [[nodiscard]] const State &state() const { return m_state; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    [[nodiscard]] MessageKind errorKind() const { return m_errorKind; }
    // Views clear the error line with this; a message set here is a failure.
    void setError(std::optional<QString> error);
    [[nodiscard]] const std::optional<PendingEmailChange> &emailChange() const
    {
        return m_emailChange->pending();
    }
    // Every assignment is written to the settings; nothing abandons a pending change.
    void setEmailChange(std::optional<PendingEmailChange> change);
    [[nodiscard]] const std::optional<AuthSession> &session() const { return m_tokens->session(); }

    // The signed-in user's id and display name; none unless signed in.
    [[nodiscard]] std::optional<QString> userId() const;
    [[nodiscard]] std::optional<QString> displayName() const;

    // The browser opener of the Google sign-in (the program gives the desktop's, see
    // platform/DesktopUrlOpener.h). Without one, the Google sign-in fails as if no page opened.
    void setUrlOpener(UrlOpener opener);

    // --- Tokens and sign-out ---

    // The access token of the signed-in session (see TokenSource::accessToken); a renewal the
    // service refuses signs out with a message saying the session expired.
    QCoro::Task<Result<QString, AuthError>> accessToken(bool forceRefresh);
    // The user's sign-out: ends the session at the service, then locally. Never fails.
    QCoro::Task<void> signOut();
    // Drops the session and any pending e-mail change without asking the service; `message` shows
    // under the form as a `kind`.
    void signOutLocally(std::optional<QString> message = std::nullopt,
                        MessageKind kind = MessageKind::failure);

    // --- Account changes (the e-mail change is EmailChangeFlow's) ---

    QCoro::Task<Result<void, AuthError>> changePassword(QString password);
    QCoro::Task<Result<void, AuthError>> requestEmailChange(QString email);
    QCoro::Task<Result<void, AuthError>> confirmEmailChange(QString code);
    // Notices a change that was confirmed elsewhere. Never fails.
    QCoro::Task<void> refreshPendingEmailChange();
    QCoro::Task<void> handleEmailChangeLink(QUrl url);

    // --- Sign-in flows (outcomes arrive through state and error) ---

    QCoro::Task<void> signIn(QString email, QString password);
    QCoro::Task<void> signUp(QString email, QString password);
    QCoro::Task<void> sendPasswordReset(QString email);
    QCoro::Task<void> verifyCode(QString code);
    QCoro::Task<void> setNewPassword(QString password);
    // Back or Cancel on the code page or the new-password page.
    void cancelEmailFlow();

    // Opens the service's Google sign-in page in the browser; the callback comes back through
    // handleUrl. Returns at once.
    void signInWithGoogle();
    // The user gave up on the browser sign-in (a browser tab cannot say so itself).
    void cancelGoogleSignIn();

    // A link that came back through the "daloro" URL scheme. Never fails.
    QCoro::Task<void> handleUrl(QUrl url);

Q_SIGNALS:
    void stateChanged();
    void errorChanged();
    void emailChangeChanged();
    // The signed-in account changed: after every completed sign-in (a new one or a switch to
    // another account) and every sign-out; not at restore, on a token renewal or when an e-mail
    // change replaces the session. Emitted once the state, the session and the error are final.
    // Callers of signOutLocally rely on the reactions having run when it returns, so receivers
    // connect directly (the default on the main thread), never queued.
    void accountChanged();

private:
    void setState(State state);
    void setMessage(std::optional<QString> message, MessageKind kind);

    [[nodiscard]] std::optional<QString> validEmail(const QString &text);
    [[nodiscard]] bool requirePassword(const QString &text);
    // The trimmed address when both fields are usable (the state then says signing in); otherwise
    // the form's error is set and nothing is returned.
    [[nodiscard]] std::optional<QString> startPasswordSignIn(const QString &email, const QString &password);
    void completeSignIn(const AuthSession &session);
    void beginEmailWait(const QString &email, const QString &verifier, EmailPurpose purpose);
    // Waits for the e-mail once it is sent; otherwise the sign-in fails with the reason.
    void afterEmailSent(const Result<void, AuthError> &sent, const QString &email, const QString &verifier,
                        EmailPurpose purpose);
    void afterEmailVerified(const AuthSession &session, std::optional<EmailPurpose> purpose);
    // Goes on with a verified session, or fails the sign-in (keeping the state with `keepState`).
    void finishVerification(const Result<AuthSession, AuthError> &session,
                            std::optional<EmailPurpose> purpose, bool keepState);
    void failSignIn(const AuthError &error, bool keepState);
    QCoro::Task<void> finishCallbackSignIn(CallbackLink link, QString verifier,
                                           std::optional<EmailPurpose> purpose);
    // Completes a browser sign-in from a callback; false when the callback belongs to none of the
    // open pages and is left to the other link handling (someone is signed in, a new password is
    // being chosen, or an e-mail flow waits for a link).
    QCoro::Task<bool> finishGoogleSignIn(CallbackLink link);
    [[nodiscard]] bool leaveToOtherFlows() const;
    // Whether the user cancelled a sign-in flow since `mark` (a value of m_cancellations); a flow
    // that waited for the service across a cancellation drops its outcome, success or failure.
    [[nodiscard]] bool cancelledSince(quint64 mark) const;

    SupabaseAuth &m_auth;
    PendingEmailRecords m_records;
    // Children: destroyed with the store, after its own members.
    TokenSource *m_tokens;
    EmailChangeFlow *m_emailChange;

    State m_state = State::signedOut();
    std::optional<QString> m_error;
    MessageKind m_errorKind = MessageKind::failure;
    std::optional<AuthSession> m_resetSession;
    // The verifiers of the Google sign-in pages open in the browser, oldest first.
    QStringList m_browserSignInVerifiers;
    UrlOpener m_openUrl;
    // Counts the user's cancellations of the e-mail flow and of the browser sign-in.
    quint64 m_cancellations = 0;
};

} // namespace daloro
