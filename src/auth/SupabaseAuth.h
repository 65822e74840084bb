#pragma once

#include "auth/AuthError.h"
#include "auth/AuthSession.h"
#include "auth/SignUpResult.h"
#include "core/AppConfig.h"
#include "core/Clock.h"
#include "core/Result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkRequest;

namespace daloro {

class HttpNetwork;

// The client of the hosted sign-in service ("auth/v1/" under the configured auth address). It
// keeps no sign-in state: every operation is one self-contained request, so any number may run at
// once. Every failure of a request comes back as one AuthError; a 2xx reply that does not read as
// what was expected comes back as AuthError::unexpected.
//
// Main thread. The client owns its network access manager; it must outlive the operations it
// started (pending requests are aborted, and fail as unreachable, when it is destroyed).
class SupabaseAuth : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRequestTimeout{20'000};
    static constexpr std::chrono::milliseconds kLogoutTimeout{60'000};
    // Replies larger than this are cut off and count as unreadable: no reply of the service comes
    // near it.
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;
    // A token reply with a longer access or refresh token is unreadable: tokens are kept in the
    // keyring and read at every start.
    static constexpr qsizetype kMaxTokenLength = 16 * 1024;

    // `clock` dates the sessions' expiry.
    SupabaseAuth(AppConfig config, std::shared_ptr<const Clock> clock, QObject *parent = nullptr);
    ~SupabaseAuth() override;

    [[nodiscard]] const AppConfig &config() const { return m_config; }
    [[nodiscard]] const Clock &clock() const { return *m_clock; }

    // Tests shorten the waits for an answer.
    void setTimeouts(std::chrono::milliseconds request, std::chrono::milliseconds logout);
    // Tests trust the certificate of a local service with this; nothing else calls it.
    void addTrustedCertificates(const QList<QSslCertificate> &certificates);
    // The same for certificates not read yet (the program reads them when first needed, or on
    // another thread): the first request waits for them and adds them.
    void addTrustedCertificates(std::shared_future<QList<QSslCertificate>> pending);

    // --- Core ---

    // supabaseUrl + "auth/v1/" + path, with "redirect_to" set to the callback address: for the
    // requests that make the service send an e-mail.
    [[nodiscard]] QUrl endpoint(const QString &path) const;
    // supabaseUrl + "auth/v1/" + path with the given query items.
    [[nodiscard]] QUrl address(const QString &path,
                               const QList<std::pair<QString, QString>> &query = {}) const;

    // Sends one JSON request and gives the body of a 2xx reply; every other outcome is classified
    // into an AuthError (and a refusal logged).
    QCoro::Task<Result<QByteArray, AuthError>> request(QByteArray method, QUrl url, QJsonObject body,
                                                       std::optional<QString> bearer = std::nullopt);

    // A 2xx reply this client cannot use (not what was asked for, too large, absurd tokens).
    [[nodiscard]] static AuthError unreadableReply();
    // A token reply to a session expiring `expires_in` seconds after `now`; a failure names the key
    // path that was wrong.
    [[nodiscard]] static Result<AuthSession, QString> readSession(const QByteArray &body,
                                                                  const QDateTime &now);
    // The same, any failure an unreadable reply.
    [[nodiscard]] static Result<AuthSession, AuthError> decodeSession(const QByteArray &body,
                                                                      const QDateTime &now);
    [[nodiscard]] static std::optional<QString> errorCode(const QByteArray &body);
    [[nodiscard]] static QString serverMessage(const QByteArray &body);
    // How a refusal (status 0 for a reply that is not HTTP) reads for the user.
    [[nodiscard]] static AuthError classifyRefusal(int status, const QByteArray &body);

    // --- Operations ---

    QCoro::Task<Result<AuthSession, AuthError>> refresh(AuthSession current);
    QCoro::Task<Result<AuthSession, AuthError>> signIn(QString email, QString password);
    QCoro::Task<Result<SignUpResult, AuthError>> signUp(QString email, QString password, QString verifier);
    QCoro::Task<Result<void, AuthError>> resendConfirmation(QString email, QString verifier);
    QCoro::Task<Result<void, AuthError>> sendPasswordReset(QString email, QString verifier);
    // `type` is "email" for an account confirmation and "recovery" for a password reset.
    QCoro::Task<Result<AuthSession, AuthError>> verifyCode(QString email, QString code, QString type);
    QCoro::Task<Result<AuthSession, AuthError>> exchangeCode(QString code, QString verifier);
    QCoro::Task<Result<void, AuthError>> updatePassword(QString password, AuthSession session);
    QCoro::Task<Result<void, AuthError>> changeEmail(QString email, QString verifier, AuthSession session);
    // A session when the change is complete, none when one of its two addresses has confirmed.
    QCoro::Task<Result<std::optional<AuthSession>, AuthError>> verifyEmailChange(QString email, QString code);
    // Ends the session at the service. Never fails: the outcome is not looked at.
    QCoro::Task<void> signOut(AuthSession session);

    [[nodiscard]] QUrl googleAuthorizeUrl(const QString &verifier) const;

    // --- PKCE and callback links (no network) ---

    // 43 base64url characters from 32 bytes of the system's secure random generator.
    [[nodiscard]] static QString makeCodeVerifier();
    // The S256 challenge: base64url of the SHA-256 of the verifier, no padding.
    [[nodiscard]] static QString codeChallenge(const QString &verifier);

private:
    [[nodiscard]] QNetworkRequest makeRequest(const QUrl &url, std::chrono::milliseconds timeout) const;
    QCoro::Task<Result<AuthSession, AuthError>> tokenRequest(QUrl url, QJsonObject body);
    QCoro::Task<Result<void, AuthError>> ignoredReplyRequest(QByteArray method, QUrl url, QJsonObject body,
                                                             std::optional<QString> bearer = std::nullopt);

    AppConfig m_config;
    std::shared_ptr<const Clock> m_clock;
    HttpNetwork *m_network;
    std::chrono::milliseconds m_requestTimeout = kRequestTimeout;
    std::chrono::milliseconds m_logoutTimeout = kLogoutTimeout;
    // Read on the main thread only; the pending ones join them at the first request.
    mutable QList<QSslCertificate> m_trustedCertificates;
    mutable std::vector<std::shared_future<QList<QSslCertificate>>> m_pendingCertificates;
};

} // namespace daloro
