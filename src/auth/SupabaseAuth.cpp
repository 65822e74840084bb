#include "auth/SupabaseAuth.h"

#include "core/JsonReader.h"
#include "core/Log.h"
#include "core/OutsideText.h"
#include "net/HttpNetwork.h"
#include "net/HttpReply.h"

#include <QCoro/QCoroNetworkReply>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QUrlQuery>

#include <algorithm>
#include <array>
#include <memory>

namespace daloro {

namespace {

const QString kChallengeMethod = QStringLiteral("s256");
// About a century; no token lives longer, and any date this far out or back stays representable.
constexpr double kMaxTokenLifetimeSecs = 100.0 * 366 * 24 * 3600;

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The JSON of a reply body; a body that is not JSON reads as no value, which every reader refuses.
QJsonValue replyJson(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    if (document.isArray())
        return document.array();
    return document.object();
}

const QString kReplyPath = QStringLiteral("reply");

// A refusal is read for what it offers: a member that is no string, or a body that is no JSON
// object, reads as absent.
std::optional<QString> refusalText(const QJsonValue &reply, QLatin1String key)
{
    JsonReader r(reply, kReplyPath);
    std::optional<QString> text = r.optionalString(key);
    return r.ok() ? text : std::nullopt;
}

// Tokens are kept in the keyring and read at every start: absurd sizes are refused here.
Result<QString, QString> token(const QJsonValue &value)
{
    if (!value.isString())
        return fail(QStringLiteral("expected a string"));
    if (value.toString().size() > SupabaseAuth::kMaxTokenLength)
        return fail(QStringLiteral("too long"));
    return value.toString();
}

// Seconds, possibly with a fraction.
Result<double, QString> seconds(const QJsonValue &value)
{
    if (!value.isDouble())
        return fail(QStringLiteral("expected a number"));
    return value.toDouble();
}

// The name in a user's metadata: "full_name" before "name", each a string when present.
Result<std::optional<QString>, QString> metadataName(const QJsonValue &value, const QString &path)
{
    JsonReader r(value, path);
    std::optional<QString> fullName = r.optionalString(QLatin1String("full_name"));
    std::optional<QString> name = r.optionalString(QLatin1String("name"));
    if (!r.ok())
        return fail(r.error());
    return fullName ? fullName : name;
}

struct ReplyUser
{
    QString email;
    std::optional<QString> name;
};

Result<ReplyUser, QString> replyUser(const QJsonValue &value, const QString &path)
{
    JsonReader r(value, path);
    ReplyUser user;
    user.email = r.optionalString(QLatin1String("email")).value_or(QString());
    user.name = r.optionalRecord(QLatin1String("user_metadata"), metadataName).value_or(std::nullopt);
    if (!r.ok())
        return fail(r.error());
    return user;
}

// Whether a list of identities is present and empty: the service's way of saying that the address
// already has an account. Another kind of value says nothing.
Result<bool, QString> noIdentities(const QJsonValue &value)
{
    if (!value.isArray())
        return fail(QStringLiteral("expected an array"));
    return value.toArray().isEmpty();
}

Result<bool, QString> userWithoutIdentities(const QJsonValue &value, const QString &path)
{
    JsonReader r(value, path);
    const bool none = r.optionalValue(QLatin1String("identities"), noIdentities).value_or(false);
    if (!r.ok())
        return fail(r.error());
    return none;
}

// A sign-up reply lists the identities at the top, or else under "user".
bool listsNoIdentities(const QJsonValue &reply)
{
    JsonReader r(reply, kReplyPath);
    std::optional<bool> none = r.optionalValue(QLatin1String("identities"), noIdentities);
    if (!none)
        none = r.optionalRecord(QLatin1String("user"), userWithoutIdentities);
    return r.ok() && none.value_or(false);
}

} // namespace

SupabaseAuth::SupabaseAuth(AppConfig config, std::shared_ptr<const Clock> clock, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_clock(std::move(clock))
    , m_network(new HttpNetwork(this))
{}

SupabaseAuth::~SupabaseAuth()
{
    // Let every waiting operation finish (as unreachable) rather than wait forever on a reply
    // that the access manager is about to delete.
    const auto replies = m_network->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        reply->setParent(nullptr);
        reply->abort();
    }
}

void SupabaseAuth::setTimeouts(std::chrono::milliseconds request, std::chrono::milliseconds logout)
{
    m_requestTimeout = request;
    m_logoutTimeout = logout;
}

void SupabaseAuth::addTrustedCertificates(const QList<QSslCertificate> &certificates)
{
    m_trustedCertificates.append(certificates);
}

void SupabaseAuth::addTrustedCertificates(std::shared_future<QList<QSslCertificate>> pending)
{
    if (pending.valid())
        m_pendingCertificates.push_back(std::move(pending));
}

QUrl SupabaseAuth::address(const QString &path, const QList<std::pair<QString, QString>> &query) const
{
    QUrl url = m_config.supabaseUrl();
    QString base = url.path(QUrl::FullyEncoded);
    if (!base.endsWith(QLatin1Char('/')))
        base.append(QLatin1Char('/'));
    url.setPath(base + QStringLiteral("auth/v1/") + path, QUrl::StrictMode);
    QUrlQuery items;
    for (const auto &[name, value] : query)
        items.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query.isEmpty() ? QUrlQuery() : items);
    return url;
}

QUrl SupabaseAuth::endpoint(const QString &path) const
{
    return address(path, {{QStringLiteral("redirect_to"), AppConfig::authCallbackUrl().toString()}});
}

QNetworkRequest SupabaseAuth::makeRequest(const QUrl &url, std::chrono::milliseconds timeout) const
{
    QNetworkRequest request(url);
    HttpReply::prepare(request);
    request.setTransferTimeout(int(timeout.count()));
    // A redirect reaches the caller as a refusal instead of carrying a password elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // An empty key is still sent, as an empty header: a null value would drop the header instead.
    QByteArray key = m_config.supabasePublishableKey().toUtf8();
    if (key.isNull())
        key = QByteArrayLiteral("");
    request.setRawHeader("apikey", key);
    // A request made before they are read waits for them.
    for (const auto &pending : m_pendingCertificates)
        m_trustedCertificates.append(pending.get());
    m_pendingCertificates.clear();
    if (!m_trustedCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(m_trustedCertificates);
        request.setSslConfiguration(ssl);
    }
    return request;
}

QCoro::Task<Result<QByteArray, AuthError>>
SupabaseAuth::request(QByteArray method, QUrl url, QJsonObject body, std::optional<QString> bearer)
{
    QNetworkRequest request = makeRequest(url, m_requestTimeout);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (bearer)
        request.setRawHeader("Authorization", "Bearer " + bearer->toUtf8());
    // Bodies carry passwords, codes and tokens: their bytes are overwritten once the reply is in.
    HttpReply::Ptr reply(HttpReply::sendSecretBody(*m_network, request, method,
                                                   QJsonDocument(body).toJson(QJsonDocument::Compact)));
    HttpReply::Limits limits(reply.get(), kMaxReplyBytes, HttpReply::attemptDuration(m_requestTimeout));
    HttpReply::Finished ending(reply.get());
    co_await ending;
    // Nothing of `this` is touched from here on: the client may be going away.

    if (limits.breach() == HttpReply::Limits::Breach::tooLarge) {
        qCCritical(Log::account).noquote()
            << QStringLiteral("auth %1: the reply is too large").arg(url.path());
        co_return fail(unreadableReply());
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray replyBody = limits.takeBody();
    // A transport failure wins over a status that may already have arrived: a reply cut off or
    // timed out halfway through its body (or trickled past the attempt's bound) is no answer.
    if (HttpReply::isTransportError(reply->error()) ||
        limits.breach() == HttpReply::Limits::Breach::tooSlow ||
        (!statusAttribute.isValid() && reply->error() != QNetworkReply::NoError)) {
        //: Error when the sign-in service cannot be reached at all.
        co_return fail(
            AuthError::unavailable(tr("Can't reach the sign-in service. Check your internet connection.")));
    }
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (status >= 200 && status <= 299)
        co_return replyBody;
    qCCritical(Log::account).noquote() << QStringLiteral("auth %1 returned %2: %3")
                                              .arg(url.path())
                                              .arg(status)
                                              .arg(serverMessage(replyBody));
    co_return fail(classifyRefusal(status, replyBody));
}

AuthError SupabaseAuth::classifyRefusal(int status, const QByteArray &body)
{
    const std::optional<QString> code = errorCode(body);
    if (code == QLatin1String("email_not_confirmed"))
        return AuthError::emailNotConfirmed();
    if (code == QLatin1String("over_email_send_rate_limit"))
        //: Error when the sign-in service refuses to send more e-mails for now.
        return AuthError::unavailable(tr("Too many emails were sent. Wait a few minutes and try again."));
    if (status > 499 || status == 429 || status == 0)
        //: Error when the sign-in service fails or limits the rate of requests.
        return AuthError::unavailable(
            tr("The sign-in service isn't answering right now. Try again in a moment."));
    return AuthError::server(serverMessage(body));
}

std::optional<QString> SupabaseAuth::errorCode(const QByteArray &body)
{
    return refusalText(replyJson(body), QLatin1String("error_code"));
}

QString SupabaseAuth::serverMessage(const QByteArray &body)
{
    const std::optional<QString> code = errorCode(body);
    if (code == QLatin1String("invalid_credentials"))
        //: Sign-in error: the address or the password is wrong.
        return tr("Wrong email or password.");
    if (code == QLatin1String("user_already_exists"))
        //: Sign-up error: the address already has an account.
        return tr("There's already an account with this email. Sign in instead.");
    if (code == QLatin1String("email_exists"))
        //: E-mail change error: the new address belongs to another account.
        return tr("Another account already uses this email.");
    if (code == QLatin1String("same_password"))
        //: Password change error: the new password is the current one.
        return tr("That's already your password. Choose a different one.");
    if (code == QLatin1String("reauthentication_needed"))
        //: Password change error: the service wants a fresh sign-in first.
        return tr("For your security, sign out and sign in again, then change your password.");
    if (code == QLatin1String("otp_expired"))
        //: Error for a wrong or expired code from an e-mail.
        return tr("That code is wrong or has expired.");
    const QJsonValue reply = replyJson(body);
    for (const char *key : {"msg", "error_description", "message", "error"}) {
        // Shown in the form and logged: one plain line of bounded length.
        const QString text = plainOutsideText(refusalText(reply, QLatin1String(key)).value_or(QString()));
        if (!text.isEmpty())
            return text;
    }
    //: Generic error when the sign-in service refused without saying why.
    return tr("Sign-in failed. Try again.");
}

AuthError SupabaseAuth::unreadableReply()
{
    // Not the service's refusal but a reply this client cannot use; the sign-in forms show the
    // sentence and a renewal counts it as passing.
    //: Error when the sign-in service answered with something that could not be read.
    return AuthError::unexpected(tr("The sign-in service sent a reply that couldn't be read. Try again."));
}

Result<AuthSession, QString> SupabaseAuth::readSession(const QByteArray &body, const QDateTime &now)
{
    const QJsonValue reply = replyJson(body);
    if (reply.isUndefined())
        return fail(kReplyPath + QStringLiteral(": not JSON"));
    JsonReader r(reply, kReplyPath);
    AuthSession session;
    session.accessToken = r.value(QLatin1String("access_token"), token);
    session.refreshToken = r.value(QLatin1String("refresh_token"), token);
    const double expiresIn = r.value(QLatin1String("expires_in"), seconds);
    const std::optional<ReplyUser> user = r.optionalRecord(QLatin1String("user"), replyUser);
    if (!r.ok())
        return fail(r.error());
    // The lifetime is outside input: bounded so that the milliseconds fit and the date stays valid.
    const double lifetime = std::clamp(expiresIn, -kMaxTokenLifetimeSecs, kMaxTokenLifetimeSecs);
    session.expiresAt = now.addMSecs(qint64(lifetime * 1000.0));
    if (user) {
        session.email = user->email;
        session.name = user->name;
    }
    return session;
}

Result<AuthSession, AuthError> SupabaseAuth::decodeSession(const QByteArray &body, const QDateTime &now)
{
    auto session = readSession(body, now);
    if (!session)
        return fail(unreadableReply());
    return std::move(session).value();
}

QCoro::Task<Result<AuthSession, AuthError>> SupabaseAuth::tokenRequest(QUrl url, QJsonObject body)
{
    // Copied before the wait: the reply is dated after it, when this object may be gone.
    const std::shared_ptr<const Clock> clock = m_clock;
    const auto reply = co_await request(QByteArrayLiteral("POST"), url, std::move(body));
    if (!reply)
        co_return fail(reply.error());
    auto session = readSession(reply.value(), clock->wallTime());
    if (!session) {
        // Key paths and kinds only: the reply itself holds tokens.
        qCCritical(Log::account).noquote()
            << QStringLiteral("auth %1: unreadable token reply (%2)").arg(url.path(), session.error());
        co_return fail(unreadableReply());
    }
    co_return std::move(session).value();
}

QCoro::Task<Result<void, AuthError>> SupabaseAuth::ignoredReplyRequest(QByteArray method, QUrl url,
                                                                       QJsonObject body,
                                                                       std::optional<QString> bearer)
{
    const auto reply =
        co_await request(std::move(method), std::move(url), std::move(body), std::move(bearer));
    if (!reply)
        co_return fail(reply.error());
    co_return {};
}

QCoro::Task<Result<AuthSession, AuthError>> SupabaseAuth::refresh(AuthSession current)
{
    const QUrl url =
        address(QStringLiteral("token"), {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}});
    const QJsonObject body{{QStringLiteral("refresh_token"), current.refreshToken}};
    auto renewed = co_await tokenRequest(url, body);
    if (!renewed)
        co_return renewed;
    if (renewed->email.isEmpty())
        renewed->email = current.email;
    if (!renewed->name)
        renewed->name = current.name;
    co_return renewed;
}

QCoro::Task<Result<AuthSession, AuthError>> SupabaseAuth::signIn(QString email, QString password)
{
    return tokenRequest(
        address(QStringLiteral("token"), {{QStringLiteral("grant_type"), QStringLiteral("password")}}),
        {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
}

QCoro::Task<Result<SignUpResult, AuthError>> SupabaseAuth::signUp(QString email, QString password,
                                                                  QString verifier)
{
    const QUrl url = endpoint(QStringLiteral("signup"));
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("code_challenge"), codeChallenge(verifier)},
                           {QStringLiteral("code_challenge_method"), kChallengeMethod}};
    const std::shared_ptr<const Clock> clock = m_clock;
    const auto reply = co_await request(QByteArrayLiteral("POST"), url, body);
    if (!reply)
        co_return fail(reply.error());
    if (auto session = decodeSession(reply.value(), clock->wallTime()))
        co_return SignUpResult::signedIn(std::move(session.value()));
    if (listsNoIdentities(replyJson(reply.value())))
        co_return SignUpResult::existingAccount();
    co_return SignUpResult::confirmationSent();
}

QCoro::Task<Result<void, AuthError>> SupabaseAuth::resendConfirmation(QString email, QString verifier)
{
    return ignoredReplyRequest(QByteArrayLiteral("POST"), endpoint(QStringLiteral("resend")),
                               {{QStringLiteral("type"), QStringLiteral("signup")},
                                {QStringLiteral("email"), email},
                                {QStringLiteral("code_challenge"), codeChallenge(verifier)},
                                {QStringLiteral("code_challenge_method"), kChallengeMethod}});
}

QCoro::Task<Result<void, AuthError>> SupabaseAuth::sendPasswordReset(QString email, QString verifier)
{
    return ignoredReplyRequest(QByteArrayLiteral("POST"), endpoint(QStringLiteral("recover")),
                               {{QStringLiteral("email"), email},
                                {QStringLiteral("code_challenge"), codeChallenge(verifier)},
                                {QStringLiteral("code_challenge_method"), kChallengeMethod}});
}

QCoro::Task<Result<AuthSession, AuthError>> SupabaseAuth::verifyCode(QString email, QString code,
                                                                     QString type)
{
    return tokenRequest(
        address(QStringLiteral("verify")),
        {{QStringLiteral("type"), type}, {QStringLiteral("email"), email}, {QStringLiteral("token"), code}});
}

QCoro::Task<Result<AuthSession, AuthError>> SupabaseAuth::exchangeCode(QString code, QString verifier)
{
    return tokenRequest(
        address(QStringLiteral("token"), {{QStringLiteral("grant_type"), QStringLiteral("pkce")}}),
        {{QStringLiteral("auth_code"), code}, {QStringLiteral("code_verifier"), verifier}});
}

QCoro::Task<Result<void, AuthError>> SupabaseAuth::updatePassword(QString password, AuthSession session)
{
    return ignoredReplyRequest(QByteArrayLiteral("PUT"), address(QStringLiteral("user")),
                               {{QStringLiteral("password"), password}}, session.accessToken);
}

QCoro::Task<Result<void, AuthError>> SupabaseAuth::changeEmail(QString email, QString verifier,
                                                               AuthSession session)
{
    return ignoredReplyRequest(QByteArrayLiteral("PUT"), endpoint(QStringLiteral("user")),
                               {{QStringLiteral("email"), email},
                                {QStringLiteral("code_challenge"), codeChallenge(verifier)},
                                {QStringLiteral("code_challenge_method"), kChallengeMethod}},
                               session.accessToken);
}

QCoro::Task<Result<std::optional<AuthSession>, AuthError>> SupabaseAuth::verifyEmailChange(QString email,
                                                                                           QString code)
{
    const QUrl url = address(QStringLiteral("verify"));
    const QJsonObject body{{QStringLiteral("type"), QStringLiteral("email_change")},
                           {QStringLiteral("email"), email},
                           {QStringLiteral("token"), code}};
    const std::shared_ptr<const Clock> clock = m_clock;
    const auto reply = co_await request(QByteArrayLiteral("POST"), url, body);
    if (!reply)
        co_return fail(reply.error());
    auto session = decodeSession(reply.value(), clock->wallTime());
    if (!session)
        co_return std::optional<AuthSession>();
    co_return std::optional<AuthSession>(std::move(session.value()));
}

QCoro::Task<void> SupabaseAuth::signOut(AuthSession session)
{
    QNetworkRequest request = makeRequest(address(QStringLiteral("logout")), m_logoutTimeout);
    request.setRawHeader("Authorization", "Bearer " + session.accessToken.toUtf8());
    HttpReply::Ptr reply(m_network->post(request, QByteArray()));
    const HttpReply::Limits limits(reply.get(), kMaxReplyBytes, HttpReply::attemptDuration(m_logoutTimeout));
    HttpReply::Finished ending(reply.get());
    co_await ending;
}

QUrl SupabaseAuth::googleAuthorizeUrl(const QString &verifier) const
{
    return address(QStringLiteral("authorize"),
                   {{QStringLiteral("provider"), QStringLiteral("google")},
                    {QStringLiteral("redirect_to"), AppConfig::authCallbackUrl().toString()},
                    {QStringLiteral("code_challenge"), codeChallenge(verifier)},
                    {QStringLiteral("code_challenge_method"), kChallengeMethod}});
}

QString SupabaseAuth::makeCodeVerifier()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return base64Url(QByteArray(reinterpret_cast<const char *>(words.data()), sizeof(words)));
}

QString SupabaseAuth::codeChallenge(const QString &verifier)
{
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

} // namespace daloro
