#pragma once

#include "common/Behaviour.h"
#include "common/HttpServer.h"
#include "common/Jwt.h"
#include "common/ScriptedReplies.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace daloro::emu {

// The "apikey" the emulator expects unless told otherwise.
inline constexpr char kDefaultPublishableKey[] = "daloro-local-publishable-key";

// A mail the emulated service "sent". The code and the link confirm the same thing; using one
// spends the other.
struct SentEmail
{
    QString to;   // lower-case address
    QString kind; // "signup", "recovery", "email_change_current" or "email_change_new"
    QString code; // the 6-digit code in the mail
    QUrl link;    // the link in the mail (points at the emulator's verify endpoint)
};

// A local stand-in for the hosted auth service: its REST interface under "auth/v1/" over HTTPS on
// 127.0.0.1, with users, e-mail confirmation by code or link, PKCE, refresh-token rotation,
// password reset, the two-step e-mail change, logout and Google sign-in. Sign-up needs a confirmed
// e-mail address unless setAutoConfirm(true). Everything lives in memory and runs on the thread
// that owns the emulator (the test's main thread); no method blocks.
class AuthEmulator : public QObject
{
    Q_OBJECT
public:
    explicit AuthEmulator(QByteArray jwtSecret = kDefaultJwtSecret, QObject *parent = nullptr);
    ~AuthEmulator() override;

    // Makes the certificate and listens on 127.0.0.1 (port 0: one the system picks).
    bool listen(quint16 port = 0);
    QUrl baseUrl() const; // "https://127.0.0.1:<port>/"; the client adds "auth/v1/"
    QSslCertificate certificate() const;

    QString publishableKey() const; // the "apikey" every request needs
    void setPublishableKey(const QString &key);

    // Adds (or replaces the password and confirmation of) an e-mail user; returns its id.
    QString addUser(const QString &email, const QString &password, bool confirmed = true);

    QList<SentEmail> outbox() const;
    std::optional<SentEmail> lastEmailTo(const QString &email, const QString &kind = {}) const;

    // Where the browser ends after opening a mail's link: the target of the service's 303
    // (e.g. "daloro://auth-callback?code=…"), or an empty address for a link that is not ours.
    QUrl followLink(const QUrl &link);
    // The callback the browser returns to when, on the authorize page the client opened, the user
    // picks the Google account `email` (made when new; `fullName` defaults to the address's local
    // part). Empty when the service would refuse the authorize address.
    QUrl completeExternalSignIn(const QUrl &authorizeUrl, const QString &email, const QString &fullName = {});

    // Every request that reached the server, in order. followLink and completeExternalSignIn
    // stand in for the browser and are not recorded.
    QList<RecordedRequest> requests() const;
    void clearRequests();
    // The connections the service reads requests on now.
    [[nodiscard]] int openConnections() const { return m_server->openConnections(); }

    void setSilent(bool silent); // read and record requests, never answer them
    // The next `times` requests whose path (as sent) ends with `pathSuffix` get `behaviour` (see
    // ScriptedReplies); the calls below script the common cases once.
    void script(const QString &pathSuffix, Behaviour behaviour, int times = 1);
    // The next request whose path ends with pathSuffix gets this status and JSON body instead.
    void failNext(const QString &pathSuffix, int status, const QByteArray &body);
    // Like failNext, but the reply stops halfway through its body and never finishes.
    void stallNextMidBody(const QString &pathSuffix, int status, const QByteArray &body);
    // The next request whose path ends with pathSuffix is served as usual (its effects happen on
    // arrival) but its reply is held back until releaseHeld(), so a test can act in between
    // (Behaviour::holdReply).
    void holdNext(const QString &pathSuffix);
    // Sends every held reply, oldest first; returns how many there were.
    int releaseHeld();
    // Requests whose replies are held right now.
    [[nodiscard]] int heldCount() const;
    // Like failNext, but the body comes one byte per `interval`.
    void trickleNext(const QString &pathSuffix, int status, const QByteArray &body,
                     std::chrono::milliseconds interval);
    void setAccessTokenLifetime(int seconds);       // "expires_in" of token replies; 3600 by default
    void revokeRefreshTokens(const QString &email); // ends every session of the user
    void setEmailRateLimited(bool limited);         // mail-sending requests fail with 429
    void setAutoConfirm(bool autoConfirm);          // sign-up signs in at once, without a mail
    QByteArray jwtSecret() const;

Q_SIGNALS:
    void emailSent(const daloro::emu::SentEmail &email);

private:
    struct State;

    std::optional<HttpResponse> handle(const HttpRequest &request);

    std::unique_ptr<State> m_state;
    // Before the server, which hands it every request.
    ScriptedReplies m_scripts;
    std::unique_ptr<HttpServer> m_server;
    QSslCertificate m_certificate;
};

} // namespace daloro::emu
