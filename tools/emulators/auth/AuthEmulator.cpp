/*
 * Answers an HTTP sign-in API from memory: accounts, one-time mails, PKCE codes, refresh tokens
 * and signed JWTs. A request passes from the HTTPS server through the script layer to handle() and
 * on to State::dispatch, which picks the endpoint. The endpoints share the maps and lists of
 * State: a mail leaves a one-time token there, and spending it gives either a session or a
 * short-lived code that the token endpoint exchanges for one. followLink and
 * completeExternalSignIn call the same State methods directly, past the server and the scripts.
 * Links and the token issuer are built from the address that listen() sets, so listen() has to
 * come first.
 */
#include "auth/AuthEmulator.h"

#include "common/SelfSignedCertificate.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

#include <limits>
#include <utility>
#include <variant>

namespace daloro::emu {

namespace {

// Starting value of State::accessTokenLifetime; setAccessTokenLifetime replaces it for tokens
// issued later.
constexpr int kDefaultAccessTokenLifetimeSecs = 3600;
// A mailed code and its link share this expiry, since both live in one OneTimeToken.
constexpr qint64 kOtpLifetimeSecs = 3600;
// Counted from the moment the link is followed or the Google sign-in completes, not from the start
// of the flow.
constexpr qint64 kAuthCodeLifetimeSecs = 300;
// Compared with QString::size(), which counts UTF-16 units, so a character outside the basic plane
// counts as two.
constexpr int kMinPasswordLength = 6;
constexpr qsizetype kMaxEmailLength = 255;
// These bounds hold for the challenge and the verifier alike. An S256 challenge is 32 bytes in
// unpadded base64url, exactly 43 characters, so it just meets the lower one.
constexpr qsizetype kMinChallengeLength = 43;
constexpr qsizetype kMaxChallengeLength = 128;
// dispatch cuts off the whole prefix, closing slash included, so the routes it compares have no
// leading slash. It must stay an array, as its length is taken with sizeof.
constexpr char kApiPrefix[] = "/auth/v1/";
// Where the service sends a browser whose redirect_to is missing or not on its allow list.
constexpr char kSiteUrl[] = "http://localhost:3000";
// The one redirect the service's allow list holds.
constexpr char kAllowedRedirect[] = "daloro://auth-callback";
// Goes out as the JSON message of verifyCode and as a redirect parameter of verifyLink when the
// first of the two address-change mails has been spent.
constexpr char kSingleConfirmation[] =
    "Confirmation link accepted. Please proceed to confirm link sent to the other email";

// These kinds are stored with the one-time tokens and reported in SentEmail. They are finer than
// the type a client sends: both email_change kinds share one public type, see kindsForType and
// linkTypeOf.
constexpr char kSignupKind[] = "signup";
constexpr char kRecoveryKind[] = "recovery";
constexpr char kEmailChangeCurrentKind[] = "email_change_current";
constexpr char kEmailChangeNewKind[] = "email_change_new";

qint64 nowSecs()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Zero means "not set" in State but would print as 1970 here, so callers test for it first.
QString isoTime(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(Qt::ISODate);
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Gives two characters per byte, so randomHex(16) is 32 long. The bytes come from the operating
// system's generator, because the results serve as tokens and salts.
QString randomHex(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    for (auto &byte : data)
        byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(data.toHex());
}

// Padded with zeros to six places: 42 becomes 000042. The code has to stay text, since reading it
// as a number would lose them.
QString sixDigitCode()
{
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
}

// Unpadded base64url is the form an S256 challenge has, so Pkce::accepts can compare the strings
// directly.
QByteArray base64Url(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A password can be checked only with the salt it was set with; User::setPassword replaces salt
// and hash together for that reason.
QByteArray passwordHash(const QByteArray &salt, const QString &password)
{
    return QCryptographicHash::hash(salt + password.toUtf8(), QCryptographicHash::Sha256);
}

// Form encoding as the service writes redirect parameters: blanks become "+".
QString formEncode(const QList<QPair<QString, QString>> &items)
{
    QByteArray out;
    for (const auto &[name, value] : items) {
        // Output that is still empty marks the first pair. Even a pair of empty strings leaves a
        // "=" behind, so the test holds for the pairs after it.
        if (!out.isEmpty())
            out += '&';
        // Percent-encoding has already turned a literal plus into %2B, so the "+" put in for %20
        // cannot be confused with it: "a b+c" becomes a+b%2Bc.
        out += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value).replace("%20", "+");
    }
    return QString::fromLatin1(out);
}

// `target` with the items added to its query, or set as its fragment.
QUrl withItems(const QString &target, const QList<QPair<QString, QString>> &items, bool inFragment)
{
    QString base = target;
    QString fragment;
    // The fragment is set aside with its "#", because a query has to stand in front of it: a
    // target ending in #x, given code=1, ends in ?code=1#x.
    if (const auto hash = base.indexOf(QLatin1Char('#')); hash >= 0) {
        fragment = base.mid(hash);
        base.truncate(hash);
    }
    // The target's own fragment is dropped here, since a URL holds just one.
    if (inFragment)
        return QUrl(base + QLatin1Char('#') + formEncode(items));
    base += base.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    return QUrl(base + formEncode(items) + fragment);
}

// The query's redirect_to when it is on the allow list, else the site address.
QString redirectTarget(const QUrlQuery &query)
{
    // An absent parameter reads as an empty string, which fails both tests below and ends at the
    // site address.
    const QString requested = query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded);
    const QString allowed = QString::fromLatin1(kAllowedRedirect);
    if (requested == allowed)
        return requested;
    if (requested.startsWith(allowed)) {
        const QChar next = requested.at(allowed.size());
        if (next == QLatin1Char('/') || next == QLatin1Char('?') || next == QLatin1Char('#'))
            return requested;
    }
    return QString::fromLatin1(kSiteUrl);
}

HttpResponse json(int status, const QJsonObject &body)
{
    return HttpResponse::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// The status is repeated as a number in the body's `code`; `error_code` is the text that tells
// apart errors with the same status.
HttpResponse apiError(int status, const char *code, const QString &message)
{
    return json(status, {{"code", status}, {"error_code", QLatin1String(code)}, {"msg", message}});
}

HttpResponse validationError(const QString &message)
{
    return apiError(400, "validation_failed", message);
}

// 303 makes the browser fetch the target with GET. toEncoded gives the escaped ASCII form that a
// header needs.
HttpResponse redirectTo(const QUrl &target)
{
    return {303, {{"Location", target.toEncoded()}}, {}};
}

// Endpoints return this before they create a user or replace a token, so a limited request leaves
// State as it was.
HttpResponse rateLimited()
{
    return apiError(429, "over_email_send_rate_limit", QStringLiteral("email rate limit exceeded"));
}

// Built on the first call and shared afterwards. The domain is made of labels of 1 to 63
// characters that neither begin nor end with a hyphen; a dot is optional, so a bare host name such
// as localhost passes.
const QRegularExpression &emailPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)"
                       R"((?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$)"));
    return pattern;
}

// The address in the service's canonical (lower-case) form, or the refusal.
std::variant<QString, HttpResponse> checkedEmail(const QString &email)
{
    if (email.isEmpty())
        return validationError(QStringLiteral("An email address is required"));
    if (email.size() > kMaxEmailLength)
        return validationError(QStringLiteral("An email address is too long"));
    if (!emailPattern().match(email).hasMatch())
        return validationError(QStringLiteral("Unable to validate email address: invalid format"));
    // Users and one-time tokens hold their addresses in lower case, so the result can be compared
    // with them directly, and two spellings that differ in case are one account.
    return email.toLower();
}

// Gives nothing when the password will do, else the finished refusal. Length is the one rule: five
// characters are refused, six pass.
std::optional<HttpResponse> checkPasswordStrength(const QString &password)
{
    if (password.size() >= kMinPasswordLength)
        return std::nullopt;
    // Built here rather than with apiError, because the weak_password object with its reasons has
    // to go in too.
    QJsonObject body{
        {"code", 422},
        {"error_code", "weak_password"},
        {"msg", QStringLiteral("Password should be at least %1 characters.").arg(kMinPasswordLength)},
        {"weak_password", QJsonObject{{"reasons", QJsonArray{"length"}}}}};
    return json(422, body);
}

// The PKCE challenge fields of a request, as sent (both empty when it carries none).
struct PkceFields
{
    QString challenge;
    QString method;
};

// Reads the text fields of a JSON request body; a field of another type spoils the whole body,
// as the service's strict decoder does.
class Body
{
public:
    // A blank body counts as one without fields, so the endpoint can name what is missing. Broken
    // JSON or a top-level array sets m_bad; nothing is refused here, the endpoint has to ask
    // refusal().
    explicit Body(const QByteArray &raw)
    {
        if (raw.trimmed().isEmpty())
            return;
        QJsonParseError error;
        const auto doc = QJsonDocument::fromJson(raw, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            m_bad = true;
            return;
        }
        m_object = doc.object();
    }

    // Missing and null fields both read as empty. A value of another type reads as empty too but
    // marks the body bad, so an endpoint must read its fields first and ask refusal() afterwards:
    // {"email": 5} is noticed by text("email") and not before.
    QString text(const char *key)
    {
        const auto value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return {};
        if (!value.isString())
            m_bad = true;
        return value.toString();
    }

    // Reads through text(), so this call belongs before refusal() as well.
    PkceFields pkceFields() { return {text("code_challenge"), text("code_challenge_method")}; }

    std::optional<HttpResponse> refusal() const
    {
        if (!m_bad)
            return std::nullopt;
        return apiError(400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
    }

private:
    QJsonObject m_object;
    // Once set it is not cleared, so the order in which fields are read does not matter.
    bool m_bad = false;
};

// A challenge that has passed checkedPkce. Its length and method are not checked again when it is
// used.
struct Pkce
{
    QString challenge;
    QString method; // "s256" or "plain"

    // Matching the verifier shows that whoever presents the code also began the flow. For s256 the
    // digest of the verifier's UTF-8 bytes is encoded and compared as text; for plain the two
    // strings must be equal.
    bool accepts(const QString &verifier) const
    {
        if (method == QLatin1String("plain"))
            return verifier == challenge;
        const auto digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
        return QString::fromLatin1(base64Url(digest)) == challenge;
    }
};

// No challenge at all is the implicit flow; half a challenge or a malformed one is refused.
std::variant<std::optional<Pkce>, HttpResponse> checkedPkce(const PkceFields &fields)
{
    const QString &challenge = fields.challenge;
    const QString &method = fields.method;
    // The result holds an empty optional here. Callers tell a refusal by the variant's type, and a
    // flow without PKCE by the optional inside.
    if (challenge.isEmpty() && method.isEmpty())
        return std::optional<Pkce>();
    if (challenge.isEmpty() || method.isEmpty())
        return validationError(QStringLiteral("PKCE flow requires code_challenge_method and code_challenge"));
    // Folding the case lets S256 and s256 both pass and leaves Pkce::accepts with two spellings to
    // tell apart.
    const QString lowerMethod = method.toLower();
    if (lowerMethod != QLatin1String("s256") && lowerMethod != QLatin1String("plain"))
        return validationError(QStringLiteral("code challenge method not supported"));
    // Both ends are included: 43 and 128 pass, 42 and 129 are refused.
    if (challenge.size() < kMinChallengeLength || challenge.size() > kMaxChallengeLength)
        return validationError(QStringLiteral("code challenge has to be between 43 and 128 characters"));
    return std::optional<Pkce>(Pkce{challenge, lowerMethod});
}

// An address and its optional PKCE challenge, both checked (the address first).
struct MailTarget
{
    QString email;
    std::optional<Pkce> pkce;
};

// The two checks that resend and recover have in common. A request with a bad address and half a
// challenge hears about the address. signUp makes them separately, because its password checks
// come in between.
std::variant<MailTarget, HttpResponse> checkedMailTarget(const QString &email, const PkceFields &pkceFields)
{
    const auto address = checkedEmail(email);
    if (auto *refusal = std::get_if<HttpResponse>(&address))
        return *refusal;
    const auto pkce = checkedPkce(pkceFields);
    if (auto *refusal = std::get_if<HttpResponse>(&pkce))
        return *refusal;
    return MailTarget{std::get<QString>(address), std::get<std::optional<Pkce>>(pkce)};
}

// Turns the type a client sends into the token kinds it may spend. An unknown type gives an empty
// list, which verifyCode reports and verifyLink treats as a link that was not found.
QStringList kindsForType(const QString &type)
{
    // Two public names for one mail: "email" spends a sign-up code just as "signup" does.
    if (type == QLatin1String("signup") || type == QLatin1String("email"))
        return {kSignupKind};
    if (type == QLatin1String("recovery"))
        return {kRecoveryKind};
    if (type == QLatin1String("email_change"))
        return {kEmailChangeCurrentKind, kEmailChangeNewKind};
    return {};
}

// The way back from a stored kind to the public type, used in mailed links so that kindsForType
// accepts it when the link is opened.
QString linkTypeOf(const QString &kind)
{
    return kind.startsWith(QLatin1String("email_change")) ? QStringLiteral("email_change") : kind;
}

} // namespace

// Holds the accounts and what has been issued for them, with the endpoints as methods. Entries
// refer to each other by id and not by pointer: a refresh token names its session, a session its
// user. An id can therefore outlive what it names, which is why lookups test for a missing entry.
struct AuthEmulator::State
{
    struct User
    {
        QString id;
        // Lower case, as userByEmail compares it exactly. createUser does not check that the
        // address is free; its callers look it up first.
        QString email;
        QByteArray salt;
        QByteArray hash; // empty: no password (a Google-only account)
        bool confirmed = false;
        // In the order they were added; the first is reported as the account's main provider.
        QStringList providers;
        QJsonObject metadata;
        // A made-up account number, drawn at the first Google sign-in and kept, so later sign-ins
        // show the same `sub`.
        QString googleSub;
        qint64 createdAt = 0;
        qint64 updatedAt = 0;
        qint64 confirmedAt = 0;
        qint64 confirmationSentAt = 0;
        qint64 lastSignInAt = 0;
        // The address asked for but not yet confirmed, empty when no change is under way. spend()
        // moves it to `email` once both mails are spent.
        QString newEmail;
        qint64 emailChangeSentAt = 0;

        // False for an account without a password, whatever is typed. updateUser also uses it, to
        // refuse a new password equal to the old one.
        bool checkPassword(const QString &password) const
        {
            return !hash.isEmpty() && passwordHash(salt, password) == hash;
        }
        // Draws a new 16-byte salt on each call, so the same password gives another hash the
        // second time. Sessions, mailed tokens and updatedAt are left to the caller.
        void setPassword(const QString &password)
        {
            salt = QByteArray::fromHex(randomHex(16).toLatin1());
            hash = passwordHash(salt, password);
        }
    };

    // A code and a link from one mail; at most one per user and kind.
    struct OneTimeToken
    {
        QString kind;
        QString userId;
        QString email; // the address the mail went to
        // The six digits, which verifyCode looks up together with the address.
        QString code;
        // verifyLink finds the token by this without an address, and spend() uses it to tell
        // entries apart.
        QString linkToken;
        qint64 expiresAt = 0;
        // Set when the request carried a challenge; the link then leads to a code to exchange
        // instead of to tokens.
        std::optional<Pkce> pkce;
    };

    // Keeps what pkceGrant needs to finish a sign-in begun in the browser. The session does not
    // exist until the exchange, so its method is carried along here.
    struct AuthCode
    {
        QString userId;
        Pkce pkce;
        QString method; // the sign-in method recorded in the session
        qint64 expiresAt = 0;
    };

    // A session has no expiry of its own; it lasts until dropSession removes it.
    struct Session
    {
        QString userId;
        // Goes into the `amr` claim of the session's access tokens, after a refresh as well.
        QString method;
    };

    struct RefreshToken
    {
        QString sessionId;
        // A spent token stays in the map until its session goes, which is how refreshGrant tells a
        // second use from an unknown token.
        bool used = false;
    };

    // What has to survive between the authorize page and its callback. The form carries a random
    // state that finds it again.
    struct ExternalFlow
    {
        QString redirect;
        std::optional<Pkce> pkce;
    };

    // HalfConfirmed: one address-change mail is spent and the other still open. Refused: the
    // token's user is gone, or the new address is missing or belongs to another account.
    enum class Outcome { Confirmed, HalfConfirmed, Refused };

    // Set by the constructor; sendMail emits emailSent through it.
    AuthEmulator *owner = nullptr;
    QByteArray secret;
    QString publishableKey = QString::fromLatin1(kDefaultPublishableKey);
    // Empty until listen() succeeds. It ends in a slash, which both the issuer claim and the
    // mailed links build on.
    QUrl baseUrl;
    QHash<QString, User> users; // by id
    // A list and not a map, because it is searched in several ways: by address and code, by link
    // token, and by user and kind.
    QList<OneTimeToken> tokens;
    QHash<QString, AuthCode> authCodes;
    QHash<QString, Session> sessions;
    QHash<QString, RefreshToken> refreshTokens;
    QHash<QString, ExternalFlow> externalFlows; // by the authorize page's state
    // Keeps mails whose token is spent or expired as well; it is a record of what was sent, and
    // `tokens` decides what still works.
    QList<SentEmail> outbox;
    bool silent = false;
    bool emailRateLimited = false;
    bool autoConfirm = false;
    int accessTokenLifetime = kDefaultAccessTokenLifetimeSecs;

    // --- users ---------------------------------------------------------------------------------

    User *userByEmail(const QString &email)
    {
        // Users are keyed by id, so this walks through them. The pointer leads into the QHash and
        // must not be kept across createUser, whose insert can move the entries.
        const QString lower = email.toLower();
        for (auto &user : users) {
            if (user.email == lower)
                return &user;
        }
        return nullptr;
    }

    // The caller makes sure the address is free. The reference leads into the map and holds until
    // the next insert. No password is set, so checkPassword fails until setPassword has run.
    User &createUser(const QString &email, bool confirmed, const QString &provider)
    {
        const qint64 now = nowSecs();
        User user;
        user.id = newUuid();
        user.email = email.toLower();
        user.confirmed = confirmed;
        user.confirmedAt = confirmed ? now : 0;
        user.providers = {provider};
        user.createdAt = now;
        user.updatedAt = now;
        return users.insert(user.id, user).value();
    }

    QJsonArray identitiesOf(const User &user) const
    {
        QJsonArray identities;
        for (const auto &provider : user.providers) {
            const bool google = provider == QLatin1String("google");
            // The email identity reuses the user's own id as its provider id; the Google identity
            // has the made-up account number.
            const QString providerId = google ? user.googleSub : user.id;
            QJsonObject data{{"email", user.email},
                             {"email_verified", user.confirmed},
                             {"phone_verified", false},
                             {"sub", providerId}};
            // The Google profile stored in metadata is laid over the basic fields, so its email,
            // email_verified and sub replace those set above.
            if (google) {
                for (auto it = user.metadata.begin(); it != user.metadata.end(); ++it)
                    data.insert(it.key(), it.value());
            }
            // The identity id is a version 5 UUID made from the user id and the provider name, so
            // it comes out the same in each reply without being stored. Before the first sign-in
            // the creation time stands in for the last one.
            identities.append(QJsonObject{
                {"identity_id", QUuid::createUuidV5(QUuid(user.id), provider).toString(QUuid::WithoutBraces)},
                {"id", providerId},
                {"user_id", user.id},
                {"identity_data", data},
                {"provider", provider},
                {"last_sign_in_at", isoTime(user.lastSignInAt ? user.lastSignInAt : user.createdAt)},
                {"created_at", isoTime(user.createdAt)},
                {"updated_at", isoTime(user.updatedAt)},
                {"email", user.email}});
        }
        return identities;
    }

    QJsonObject appMetadataOf(const User &user) const
    {
        // value(0) gives an empty string for an empty list, where at(0) would be out of range.
        return {{"provider", user.providers.value(0)},
                {"providers", QJsonArray::fromStringList(user.providers)}};
    }

    // The account as clients see it; salt and hash stay out. Times that are not set are left out
    // too, not sent as 1970.
    QJsonObject userJson(const User &user) const
    {
        QJsonObject json{{"id", user.id},
                         {"aud", "authenticated"},
                         {"role", "authenticated"},
                         {"email", user.email},
                         {"phone", ""},
                         {"app_metadata", appMetadataOf(user)},
                         {"user_metadata", user.metadata},
                         {"identities", identitiesOf(user)},
                         {"created_at", isoTime(user.createdAt)},
                         {"updated_at", isoTime(user.updatedAt)},
                         {"is_anonymous", false}};
        if (user.confirmed) {
            json.insert("email_confirmed_at", isoTime(user.confirmedAt));
            json.insert("confirmed_at", isoTime(user.confirmedAt));
        }
        if (user.confirmationSentAt)
            json.insert("confirmation_sent_at", isoTime(user.confirmationSentAt));
        if (user.lastSignInAt)
            json.insert("last_sign_in_at", isoTime(user.lastSignInAt));
        // Shown while a change of address is under way. spend() or a new password clears newEmail,
        // and both keys vanish.
        if (!user.newEmail.isEmpty()) {
            json.insert("new_email", user.newEmail);
            json.insert("email_change_sent_at", isoTime(user.emailChangeSentAt));
        }
        return json;
    }

    // What the service answers a sign-up for an address that already has a confirmed account: a
    // made-up user without identities, so that the reply does not tell whether the account exists.
    QJsonObject obfuscatedUserJson(const QString &email) const
    {
        // The keys are those userJson gives for a new, unconfirmed account whose mail has gone
        // out, so a key added there belongs here too. The id is new on each call and stored
        // nowhere.
        const QString now = isoTime(nowSecs());
        return {{"id", newUuid()},
                {"aud", "authenticated"},
                {"role", "authenticated"},
                {"email", email},
                {"phone", ""},
                {"confirmation_sent_at", now},
                {"app_metadata", QJsonObject{{"provider", "email"}, {"providers", QJsonArray{"email"}}}},
                {"user_metadata", QJsonObject()},
                {"identities", QJsonArray()},
                {"created_at", now},
                {"updated_at", now},
                {"is_anonymous", false}};
    }

    // --- sessions ------------------------------------------------------------------------------

    QString newRefreshToken(const QString &sessionId)
    {
        // Leaves the session's earlier tokens alone; refreshGrant marks the old one used before it
        // comes here.
        const QString token = randomHex(16);
        refreshTokens.insert(token, {sessionId, false});
        return token;
    }

    // Takes the session's refresh tokens along, spent ones included. Access tokens already handed
    // out still carry a good signature, but authorise() refuses them because their session_id is
    // no longer found.
    void dropSession(const QString &sessionId)
    {
        sessions.remove(sessionId);
        refreshTokens.removeIf([&](const auto &entry) { return entry.value().sessionId == sessionId; });
    }

    // `except` names a session to keep. Its empty default equals no session id, as these are
    // UUIDs, so the user is then signed out everywhere.
    void dropSessionsOf(const QString &userId, const QString &except = {})
    {
        // The ids are gathered first, because dropSession removes entries from the map being
        // walked and would invalidate the iterator.
        QStringList ids;
        for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
            if (it.value().userId == userId && it.key() != except)
                ids.append(it.key());
        }
        for (const auto &id : ids)
            dropSession(id);
    }

    // Changes nothing in State, so a new sign-in and a refresh can share it. The session must
    // already be stored, because the `amr` method is read from there.
    QJsonObject tokenReply(const User &user, const QString &sessionId, const QString &refreshToken) const
    {
        const qint64 now = nowSecs();
        // The reply's expires_at and the token's exp are this same number: issued at 1000 with a
        // lifetime of 3600, both say 4600.
        const qint64 expiresAt = now + accessTokenLifetime;
        const QJsonObject claims{{"iss", baseUrl.toString() + QStringLiteral("auth/v1")},
                                 {"sub", user.id},
                                 {"aud", "authenticated"},
                                 {"exp", expiresAt},
                                 {"iat", now},
                                 {"email", user.email},
                                 {"phone", ""},
                                 {"app_metadata", appMetadataOf(user)},
                                 {"user_metadata", user.metadata},
                                 {"role", "authenticated"},
                                 {"aal", "aal1"},
                                 {"amr", QJsonArray{QJsonObject{{"method", sessions.value(sessionId).method},
                                                                {"timestamp", now}}}},
                                 {"session_id", sessionId},
                                 {"is_anonymous", false}};
        return {{"access_token", QString::fromLatin1(signJwt(claims, secret))},
                {"token_type", "bearer"},
                {"expires_in", accessTokenLifetime},
                {"expires_at", expiresAt},
                {"refresh_token", refreshToken},
                {"user", userJson(user)}};
    }

    // Opens a further session; those the user already has stay open. The session is stored before
    // tokenReply runs, which looks up its method.
    QJsonObject signIn(User &user, const QString &method)
    {
        // Set before the reply is built, so the user object in it shows this sign-in.
        user.lastSignInAt = nowSecs();
        const QString sessionId = newUuid();
        sessions.insert(sessionId, {user.id, method});
        return tokenReply(user, sessionId, newRefreshToken(sessionId));
    }

    // The user and session of a request's bearer token, or the refusal.
    std::variant<std::pair<User *, QString>, HttpResponse> authorise(const HttpRequest &request)
    {
        // The checks run from signature to expiry, user and session, and the first failure decides
        // the reply. The pointer returned leads into `users` and holds until that map changes.
        const QByteArray header = request.headers.value("authorization");
        // The scheme is compared without regard to case, but the token is cut from the untouched
        // header, as its own case matters. "bearer " is 7 characters long, hence mid(7).
        if (!header.toLower().startsWith("bearer "))
            return apiError(401, "no_authorization", QStringLiteral("This endpoint requires a Bearer token"));
        const QByteArray token = header.mid(7).trimmed();
        // The token is verified twice: first against the earliest possible time, then against the
        // present. Failing the first is reported as a bad signature, failing just the second as an
        // expired token.
        const auto signedClaims = verifyJwt(token, secret, std::numeric_limits<qint64>::min());
        if (!signedClaims)
            return apiError(
                403, "bad_jwt",
                QStringLiteral("invalid JWT: unable to parse or verify signature, signature is invalid"));
        if (!verifyJwt(token, secret, nowSecs()))
            return apiError(
                403, "bad_jwt",
                QStringLiteral("invalid JWT: unable to parse or verify signature, token has invalid "
                               "claims: token is expired"));
        const QString userId = signedClaims->value("sub").toString();
        const QString sessionId = signedClaims->value("session_id").toString();
        const auto user = users.find(userId);
        if (user == users.end())
            return apiError(403, "user_not_found",
                            QStringLiteral("User from sub claim in JWT does not exist"));
        // A good signature is not enough: after a logout or a password change the session is gone,
        // and the token stops working before its exp.
        if (!sessions.contains(sessionId) || sessions.value(sessionId).userId != userId)
            return apiError(403, "session_not_found",
                            QStringLiteral("Session from session_id claim in JWT does not exist"));
        return std::pair<User *, QString>(&user.value(), sessionId);
    }

    // --- mail ----------------------------------------------------------------------------------

    void sendMail(const User &user, const QString &kind, const QString &to, const std::optional<Pkce> &pkce,
                  const QString &redirect)
    {
        // A new mail replaces the user's earlier one of the same kind, whose code and link stop
        // working at once; other kinds stay. An address change thus has at most one token per
        // side, which spend() relies on.
        tokens.removeIf([&](const OneTimeToken &t) { return t.userId == user.id && t.kind == kind; });
        // The values follow the order of the struct's fields. A link token of a PKCE flow is
        // marked pkce_ before its 56 hex digits, but verifyLink goes by the stored challenge, not
        // by this prefix.
        OneTimeToken token{kind,
                           user.id,
                           to,
                           sixDigitCode(),
                           (pkce ? QStringLiteral("pkce_") : QString()) + randomHex(28),
                           nowSecs() + kOtpLifetimeSecs,
                           pkce};
        tokens.append(token);

        QUrl link = baseUrl.resolved(QUrl(QStringLiteral("auth/v1/verify")));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("token"), token.linkToken);
        query.addQueryItem(QStringLiteral("type"), linkTypeOf(kind));
        // addQueryItem takes percent sequences in its value as already encoded, so a redirect
        // containing %20 would come back with a blank. Escaped first, it reaches redirectTarget
        // unchanged.
        query.addQueryItem(QStringLiteral("redirect_to"),
                           QString::fromLatin1(QUrl::toPercentEncoding(redirect)));
        link.setQuery(query);

        const SentEmail mail{to, kind, token.code, link};
        // Recorded before the signal goes out, so a slot that calls lastEmailTo() finds this mail.
        outbox.append(mail);
        Q_EMIT owner->emailSent(mail);
    }

    // Spends a mail's code or link. A change of address is complete once both mails are spent.
    Outcome spend(const OneTimeToken &token)
    {
        // Removing the token first makes it work once, whatever the outcome, and keeps the search
        // for the other half from finding it. `token` must be the caller's copy, as a reference
        // into this list would dangle from here on.
        tokens.removeIf([&](const OneTimeToken &t) { return t.linkToken == token.linkToken; });
        const auto found = users.find(token.userId);
        if (found == users.end())
            return Outcome::Refused;
        User &user = found.value();
        const qint64 now = nowSecs();
        user.updatedAt = now;
        // Both kinds of mail go to the account's own address, so spending either proves it: a
        // recovery mail also confirms an account whose sign-up mail was not used. An account
        // confirmed before keeps its first confirmedAt.
        if (token.kind == QLatin1String(kSignupKind) || token.kind == QLatin1String(kRecoveryKind)) {
            if (!user.confirmed) {
                user.confirmed = true;
                user.confirmedAt = now;
            }
            return Outcome::Confirmed;
        }
        // The two mails may be spent in either order. After the first, the other is still listed
        // and the change waits; after the second, none is left and the code below carries it out.
        const bool otherPending = std::any_of(tokens.cbegin(), tokens.cend(), [&](const OneTimeToken &t) {
            return t.userId == user.id && t.kind.startsWith(QLatin1String("email_change"));
        });
        if (otherPending)
            return Outcome::HalfConfirmed;
        // The address was free when updateUser accepted it, but another account may have been
        // created with it since.
        if (user.newEmail.isEmpty() || (userByEmail(user.newEmail) && userByEmail(user.newEmail) != &user))
            return Outcome::Refused;
        // Users are keyed by id, so the address changes in place and the sessions go on.
        user.email = user.newEmail;
        user.newEmail.clear();
        user.emailChangeSentAt = 0;
        return Outcome::Confirmed;
    }

    // The method recorded in the session that a mail of this kind opens. A sign-up counts as "otp"
    // for the code and the link alike.
    static QString methodOf(const QString &kind)
    {
        if (kind == QLatin1String(kSignupKind))
            return QStringLiteral("otp");
        if (kind == QLatin1String(kRecoveryKind))
            return QStringLiteral("recovery");
        return QStringLiteral("email_change");
    }

    // Stands for a sign-in that has succeeded but has no session yet. The challenge is stored with
    // the code, so pkceGrant can check the verifier.
    QString newAuthCode(const QString &userId, const Pkce &pkce, const QString &method)
    {
        const QString code = newUuid();
        authCodes.insert(code, {userId, pkce, method, nowSecs() + kAuthCodeLifetimeSecs});
        return code;
    }

    // Where the browser goes once a sign-in through a link or the Google page succeeded.
    QUrl callbackFor(User &user, const QString &redirect, const std::optional<Pkce> &pkce,
                     const QString &method, const QString &type)
    {
        // With a challenge the browser gets a code in the query, and the session begins when
        // pkceGrant exchanges it. Without one the session begins here and its tokens travel in the
        // fragment, which browsers do not send to servers.
        if (pkce)
            return withItems(redirect, {{QStringLiteral("code"), newAuthCode(user.id, *pkce, method)}},
                             false);
        const QJsonObject reply = signIn(user, method);
        QList<QPair<QString, QString>> items{
            {QStringLiteral("access_token"), reply.value("access_token").toString()},
            {QStringLiteral("expires_at"), QString::number(reply.value("expires_at").toInteger())},
            {QStringLiteral("expires_in"), QString::number(reply.value("expires_in").toInteger())},
            {QStringLiteral("refresh_token"), reply.value("refresh_token").toString()},
            {QStringLiteral("token_type"), QStringLiteral("bearer")}};
        // A mail's link passes its type; the Google sign-in passes none, and the parameter is left
        // out.
        if (!type.isEmpty())
            items.append({QStringLiteral("type"), type});
        return withItems(redirect, items, true);
    }

    // --- endpoints -----------------------------------------------------------------------------

    HttpResponse passwordGrant(Body &body)
    {
        const QString email = body.text("email");
        const QString password = body.text("password");
        if (auto bad = body.refusal())
            return *bad;
        if (email.isEmpty())
            return validationError(QStringLiteral("missing email or phone"));
        // The address is not checked for its format: a malformed one simply finds no user.
        User *user = userByEmail(email);
        // An unknown address and a wrong password get the same reply. That an account is
        // unconfirmed is told after the password has matched.
        if (!user || !user->checkPassword(password))
            return apiError(400, "invalid_credentials", QStringLiteral("Invalid login credentials"));
        if (!user->confirmed)
            return apiError(400, "email_not_confirmed", QStringLiteral("Email not confirmed"));
        return json(200, signIn(*user, QStringLiteral("password")));
    }

    // Every refresh token works once. Presenting a spent one again ends its session, since a
    // second user of the same token means it leaked.
    HttpResponse refreshGrant(Body &body)
    {
        const QString token = body.text("refresh_token");
        if (auto bad = body.refusal())
            return *bad;
        if (token.isEmpty())
            return validationError(QStringLiteral("Refresh token is required"));
        const auto found = refreshTokens.find(token);
        if (found == refreshTokens.end())
            return apiError(400, "refresh_token_not_found",
                            QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        // Copied out, because dropSession erases the entry that `found` points to.
        const QString sessionId = found->sessionId;
        // Say token A was exchanged for B. If A comes back, the session is dropped and B with it,
        // so both holders have to sign in again.
        if (found->used) {
            dropSession(sessionId);
            return apiError(400, "refresh_token_already_used",
                            QStringLiteral("Invalid Refresh Token: Already Used"));
        }
        // value() gives a default session without a user id when the session is missing, so a lost
        // session and a lost user end in the same refusal.
        const auto user = users.find(sessions.value(sessionId).userId);
        if (user == users.end())
            return apiError(400, "refresh_token_not_found",
                            QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        // Marked before newRefreshToken inserts into the same map, since the insert can move
        // entries and leave `found` dangling. The new token belongs to the same session, so its id
        // and method stay as they are.
        found->used = true;
        return json(200, tokenReply(user.value(), sessionId, newRefreshToken(sessionId)));
    }

    HttpResponse pkceGrant(Body &body)
    {
        const QString code = body.text("auth_code");
        const QString verifier = body.text("code_verifier");
        if (auto bad = body.refusal())
            return *bad;
        if (code.isEmpty() || verifier.isEmpty())
            return validationError(
                QStringLiteral("invalid request: both auth code and code verifier should be non-empty"));
        // A verifier of the wrong length is refused before the code is looked up, so the code
        // stays usable.
        if (verifier.size() < kMinChallengeLength || verifier.size() > kMaxChallengeLength)
            return validationError(
                QStringLiteral("code verifier should be at least 43 characters and at most 128 characters"));
        const auto found = authCodes.find(code);
        if (found == authCodes.end())
            return apiError(404, "flow_state_not_found",
                            QStringLiteral("invalid flow state, no valid flow state found"));
        // The last second is excluded: a code made at 1000 is refused from 1300 on.
        if (found->expiresAt <= nowSecs()) {
            authCodes.erase(found);
            return apiError(400, "flow_state_expired",
                            QStringLiteral("invalid flow state, flow state has expired"));
        }
        // A wrong verifier does not use up the code; it can still be exchanged with the right one
        // until it expires.
        if (!found->pkce.accepts(verifier))
            return apiError(400, "bad_code_verifier",
                            QStringLiteral("code challenge does not match previously saved code verifier"));
        // Copied before the erase, which invalidates `found`. With the entry gone the code cannot
        // be exchanged a second time.
        const AuthCode spent = *found;
        authCodes.erase(found);
        const auto user = users.find(spent.userId);
        if (user == users.end())
            return apiError(404, "user_not_found", QStringLiteral("User not found"));
        return json(200, signIn(user.value(), spent.method));
    }

    // Once the input has passed, there are three ways on: with autoConfirm an account and a
    // session at once, for a confirmed account a made-up user, otherwise a sign-up mail. Nothing
    // in State changes before the checks are done.
    HttpResponse signUp(const HttpRequest &request, Body &body)
    {
        const QString rawEmail = body.text("email");
        const QString password = body.text("password");
        const PkceFields pkceFields = body.pkceFields();
        if (auto bad = body.refusal())
            return *bad;
        const auto email = checkedEmail(rawEmail);
        if (auto *refusal = std::get_if<HttpResponse>(&email))
            return *refusal;
        if (password.isEmpty())
            return apiError(422, "validation_failed", QStringLiteral("Signup requires a valid password"));
        if (auto weak = checkPasswordStrength(password))
            return *weak;
        const auto pkce = checkedPkce(pkceFields);
        if (auto *refusal = std::get_if<HttpResponse>(&pkce))
            return *refusal;
        const QString redirect = redirectTarget(request.query);
        const QString address = std::get<QString>(email);

        User *user = userByEmail(address);
        // No mail is sent on this path, so the challenge and the redirect go unused and the
        // session is opened directly.
        if (autoConfirm) {
            if (user)
                return apiError(422, "user_already_exists", QStringLiteral("User already registered"));
            User &created = createUser(address, true, QStringLiteral("email"));
            created.setPassword(password);
            return json(200, signIn(created, QStringLiteral("password")));
        }
        // Comes before the rate limit, since no mail goes out for a confirmed account.
        if (user && user->confirmed)
            return json(200, obfuscatedUserJson(address));
        if (emailRateLimited)
            return rateLimited();
        if (!user)
            user = &createUser(address, false, QStringLiteral("email"));
        // A repeated sign-up for an unconfirmed account reuses it: the id stays, the new password
        // replaces the old one, and the new mail replaces the earlier code and link.
        user->setPassword(password);
        user->confirmationSentAt = nowSecs();
        user->updatedAt = user->confirmationSentAt;
        sendMail(*user, kSignupKind, user->email, std::get<std::optional<Pkce>>(pkce), redirect);
        return json(200, userJson(*user));
    }

    HttpResponse resend(const HttpRequest &request, Body &body)
    {
        const QString type = body.text("type");
        const QString rawEmail = body.text("email");
        const PkceFields pkceFields = body.pkceFields();
        if (auto bad = body.refusal())
            return *bad;
        // A missing type reads as empty and ends here as well.
        if (type != QLatin1String("signup"))
            return validationError(QStringLiteral("Missing one of these types: signup, email_change"));
        const auto target = checkedMailTarget(rawEmail, pkceFields);
        if (auto *refusal = std::get_if<HttpResponse>(&target))
            return *refusal;
        const MailTarget &mail = std::get<MailTarget>(target);
        User *user = userByEmail(mail.email);
        // An unknown address and a confirmed one get the same empty success as a mail that was
        // sent.
        if (!user || user->confirmed)
            return json(200, {});
        if (emailRateLimited)
            return rateLimited();
        user->confirmationSentAt = nowSecs();
        // The earlier sign-up code stops working, and this request's challenge, or the lack of
        // one, replaces the one given at sign-up.
        sendMail(*user, kSignupKind, user->email, mail.pkce, redirectTarget(request.query));
        return json(200, {});
    }

    HttpResponse recover(const HttpRequest &request, Body &body)
    {
        const QString rawEmail = body.text("email");
        const PkceFields pkceFields = body.pkceFields();
        if (auto bad = body.refusal())
            return *bad;
        const auto target = checkedMailTarget(rawEmail, pkceFields);
        if (auto *refusal = std::get_if<HttpResponse>(&target))
            return *refusal;
        const MailTarget &mail = std::get<MailTarget>(target);
        User *user = userByEmail(mail.email);
        if (!user) // the reply must not tell whether an account exists
            return json(200, {});
        if (emailRateLimited)
            return rateLimited();
        // An unconfirmed account gets this mail too; spending it confirms the account.
        sendMail(*user, kRecoveryKind, user->email, mail.pkce, redirectTarget(request.query));
        return json(200, {});
    }

    HttpResponse verifyCode(Body &body)
    {
        const QString type = body.text("type");
        // Lower-cased to match the stored address; a malformed one just finds no token.
        const QString email = body.text("email").toLower();
        const QString code = body.text("token");
        if (auto bad = body.refusal())
            return *bad;
        if (type.isEmpty())
            return validationError(QStringLiteral("Verify requires a verification type"));
        if (code.isEmpty())
            return validationError(QStringLiteral("Verify requires either a token or a token hash"));
        const QStringList kinds = kindsForType(type);
        if (kinds.isEmpty())
            return validationError(QStringLiteral("Unsupported verification type"));
        const qint64 now = nowSecs();
        // Six digits can repeat between users, so the address is part of the search. For a change
        // of address it is the one that mail went to: the current address for one code, the new
        // one for the other.
        const auto token = std::find_if(tokens.cbegin(), tokens.cend(), [&](const OneTimeToken &t) {
            return kinds.contains(t.kind) && t.email == email && t.code == code && t.expiresAt > now;
        });
        if (token == tokens.cend())
            return apiError(403, "otp_expired", QStringLiteral("Token has expired or is invalid"));
        // A copy, since `token` is an iterator into the list that spend() removes from.
        const OneTimeToken spent = *token;
        switch (spend(spent)) {
        case Outcome::HalfConfirmed:
            return json(200, {{"msg", kSingleConfirmation}, {"code", 200}});
        case Outcome::Refused:
            return apiError(422, "email_exists",
                            QStringLiteral("A user with this email address has already been registered"));
        case Outcome::Confirmed:
            break;
        }
        // Reached after Confirmed, when spend() has found the user, so operator[] returns that
        // entry and does not create one. The code signs in directly even if its mail carried a
        // challenge.
        return json(200, signIn(users[spent.userId], methodOf(spent.kind)));
    }

    // A mail's link, opened in a browser: the answer is always a redirect, errors included.
    HttpResponse verifyLink(const QUrlQuery &query)
    {
        // Takes the query alone and not a request, so followLink() can use it too. Worked out
        // first, because the error replies need a target as well.
        const QString redirect = redirectTarget(query);
        const QString linkToken = query.queryItemValue("token", QUrl::FullyDecoded);
        const QString type = query.queryItemValue("type", QUrl::FullyDecoded);
        const QStringList kinds = kindsForType(type);
        const qint64 now = nowSecs();
        // An unknown type has no kinds and so matches nothing, and an empty token parameter is
        // ruled out before it is compared.
        const auto token = std::find_if(tokens.cbegin(), tokens.cend(), [&](const OneTimeToken &t) {
            return kinds.contains(t.kind) && !linkToken.isEmpty() && t.linkToken == linkToken &&
                   t.expiresAt > now;
        });
        const QList<QPair<QString, QString>> expired{
            {QStringLiteral("error"), QStringLiteral("access_denied")},
            {QStringLiteral("error_code"), QStringLiteral("otp_expired")},
            {QStringLiteral("error_description"), QStringLiteral("Email link is invalid or has expired")}};
        if (token == tokens.cend())
            return redirectTo(withItems(redirect, expired, true));
        const OneTimeToken spent = *token;
        switch (spend(spent)) {
        // The message goes where the result would have gone: into the query with PKCE, otherwise
        // into the fragment.
        case Outcome::HalfConfirmed:
            return redirectTo(
                withItems(redirect, {{QStringLiteral("message"), kSingleConfirmation}}, !spent.pkce));
        // Answered like an unknown link, although the token has been spent by now.
        case Outcome::Refused:
            return redirectTo(withItems(redirect, expired, true));
        case Outcome::Confirmed:
            break;
        }
        // `type` is the public name from the link and ends up in the redirect's fragment;
        // methodOf() gives the name recorded in the session.
        return redirectTo(callbackFor(users[spent.userId], redirect, spent.pkce, methodOf(spent.kind), type));
    }

    // Serves both GET and PUT: GET ends after the bearer check, PUT may change the password, the
    // address or both.
    HttpResponse updateUser(const HttpRequest &request, Body &body)
    {
        auto authorised = authorise(request);
        if (auto *refusal = std::get_if<HttpResponse>(&authorised))
            return *refusal;
        // `user` points into the map; this method neither adds nor removes users while it holds
        // the pointer.
        auto [user, sessionId] = std::get<std::pair<User *, QString>>(authorised);
        if (request.method == "GET")
            return json(200, userJson(*user));

        const QString rawEmail = body.text("email");
        const QString password = body.text("password");
        const PkceFields pkceFields = body.pkceFields();
        if (auto bad = body.refusal())
            return *bad;
        // Checked even without a change of address, so half a challenge refuses a plain password
        // change too.
        const auto pkce = checkedPkce(pkceFields);
        if (auto *refusal = std::get_if<HttpResponse>(&pkce))
            return *refusal;

        // Everything is checked before anything changes: a refused request leaves the account as
        // it was.
        if (!password.isEmpty()) {
            if (auto weak = checkPasswordStrength(password))
                return *weak;
            // A Google-only account has no hash to match, so its first password gets past this
            // test.
            if (user->checkPassword(password))
                return apiError(422, "same_password",
                                QStringLiteral("New password should be different from the old password."));
        }
        QString newEmail;
        if (!rawEmail.isEmpty()) {
            const auto email = checkedEmail(rawEmail);
            if (auto *refusal = std::get_if<HttpResponse>(&email))
                return *refusal;
            newEmail = std::get<QString>(email);
            // Asking for the current address is no error: the field counts as left out, and a new
            // password in the same request still goes through.
            if (newEmail == user->email) {
                newEmail.clear();
            } else {
                if (userByEmail(newEmail))
                    return apiError(
                        422, "email_exists",
                        QStringLiteral("A user with this email address has already been registered"));
                // Tested on this branch because an address change sends mail; a password change
                // alone is not held up by the limit.
                if (emailRateLimited)
                    return rateLimited();
            }
        }

        user->updatedAt = nowSecs();
        // The password comes first because this block clears the user's tokens and newEmail. The
        // other way round it would wipe out the address change asked for in the same request.
        if (!password.isEmpty()) {
            user->setPassword(password);
            // This is how a Google-only account gains the email provider.
            if (!user->providers.contains(QLatin1String("email")))
                user->providers.append(QStringLiteral("email"));
            // A new password means the old one may be known to someone else: the other devices
            // sign in again, and codes and links already mailed stop working.
            dropSessionsOf(user->id, sessionId);
            tokens.removeIf([&](const OneTimeToken &t) { return t.userId == user->id; });
            // The tokens of a pending change went with the line above, so it could no longer be
            // completed; userJson must stop showing it.
            user->newEmail.clear();
        }
        if (!newEmail.isEmpty()) {
            const QString redirect = redirectTarget(request.query);
            // One challenge serves both mails; the link spent second is the one that leads to a
            // code.
            const auto flow = std::get<std::optional<Pkce>>(pkce);
            user->newEmail = newEmail;
            user->emailChangeSentAt = user->updatedAt;
            // One mail goes to the address still in force and one to the new address. user->email
            // stays as it is until spend() has seen both.
            sendMail(*user, kEmailChangeCurrentKind, user->email, flow, redirect);
            sendMail(*user, kEmailChangeNewKind, newEmail, flow, redirect);
        }
        return json(200, userJson(*user));
    }

    HttpResponse logout(const HttpRequest &request)
    {
        auto authorised = authorise(request);
        if (auto *refusal = std::get_if<HttpResponse>(&authorised))
            return *refusal;
        const auto [user, sessionId] = std::get<std::pair<User *, QString>>(authorised);
        const QString scope = request.query.queryItemValue("scope");
        // An absent scope counts as global and ends the caller's session too; local ends that one
        // alone, and others keeps just that one.
        if (scope.isEmpty() || scope == QLatin1String("global")) {
            dropSessionsOf(user->id);
        } else if (scope == QLatin1String("local")) {
            dropSession(sessionId);
        } else if (scope == QLatin1String("others")) {
            dropSessionsOf(user->id, sessionId);
        } else {
            return validationError(QStringLiteral("Unsupported logout scope"));
        }
        return {204, {}, {}};
    }

    // Shared by the authorize page and completeExternalSignIn. It stores nothing, so the caller
    // decides whether the flow has to be remembered.
    std::variant<ExternalFlow, HttpResponse> checkedAuthorize(const QUrlQuery &query) const
    {
        const QString provider = query.queryItemValue("provider", QUrl::FullyDecoded);
        if (provider.isEmpty())
            return validationError(QStringLiteral("Unsupported provider: missing provider"));
        if (provider != QLatin1String("google"))
            return validationError(QStringLiteral("Unsupported provider: provider is not enabled"));
        const auto pkce = checkedPkce({query.queryItemValue("code_challenge", QUrl::FullyDecoded),
                                       query.queryItemValue("code_challenge_method", QUrl::FullyDecoded)});
        if (auto *refusal = std::get_if<HttpResponse>(&pkce))
            return *refusal;
        // A redirect that is not on the allow list is not refused here but replaced by the site
        // address.
        return ExternalFlow{redirectTarget(query), std::get<std::optional<Pkce>>(pkce)};
    }

    // The page that stands in for Google's account chooser when a person uses the program.
    HttpResponse authorizePage(const QUrlQuery &query)
    {
        auto flow = checkedAuthorize(query);
        if (auto *refusal = std::get_if<HttpResponse>(&flow))
            return *refusal;
        // The redirect and the challenge stay in externalFlows and out of the page; the form sends
        // back just this key. Being hex, it needs no HTML escaping.
        const QString state = randomHex(16);
        externalFlows.insert(state, std::get<ExternalFlow>(flow));
        // The form uses GET because dispatch serves the callback route for that method, where no
        // API key is asked for.
        const QByteArray page =
            "<!doctype html><meta charset=\"utf-8\"><title>Google sign-in (local emulator)</title>"
            "<form method=\"get\" action=\"/auth/v1/callback\">"
            "<input type=\"hidden\" name=\"state\" value=\"" +
            state.toLatin1() +
            "\"><p><label>Google account <input name=\"email\" type=\"email\" required "
            "autofocus></label></p><p><label>Name <input name=\"name\"></label></p>"
            "<button>Continue</button></form>\n";
        return {200, {{"Content-Type", "text/html; charset=utf-8"}}, page};
    }

    // The common end of the callback page and completeExternalSignIn. Accounts are matched by
    // address, so a password user who signs in with Google keeps the account and password and
    // gains a second provider.
    QUrl externalSignIn(const ExternalFlow &flow, const QString &email, const QString &fullName)
    {
        User *user = userByEmail(email);
        if (!user)
            user = &createUser(email, true, QStringLiteral("google"));
        else if (!user->providers.contains(QLatin1String("google")))
            user->providers.append(QStringLiteral("google"));
        // Applies to an account whose sign-up mail was still open; one created above is confirmed
        // already.
        if (!user->confirmed) {
            user->confirmed = true;
            user->confirmedAt = nowSecs();
        }
        if (user->googleSub.isEmpty())
            user->googleSub = QString::number(QRandomGenerator::system()->bounded(Q_INT64_C(1) << 52));
        // Without a name, the part of the address before the "@" is used.
        const QString name = fullName.isEmpty() ? email.section(QLatin1Char('@'), 0, 0) : fullName;
        // Written again at each Google sign-in, so a changed name replaces the earlier one.
        user->metadata.insert("email", user->email);
        user->metadata.insert("email_verified", true);
        user->metadata.insert("full_name", name);
        user->metadata.insert("name", name);
        user->metadata.insert("iss", "https://accounts.google.com");
        user->metadata.insert("provider_id", user->googleSub);
        user->metadata.insert("sub", user->googleSub);
        user->updatedAt = nowSecs();
        return callbackFor(*user, flow.redirect, flow.pkce, QStringLiteral("oauth"), {});
    }

    HttpResponse externalCallback(const QUrlQuery &query)
    {
        const QString state = query.queryItemValue("state", QUrl::FullyDecoded);
        // Looked up without removing it, so a malformed address below leaves the flow in place and
        // the form can be sent again.
        if (!externalFlows.contains(state))
            return apiError(400, "bad_oauth_state", QStringLiteral("OAuth state parameter is invalid"));
        const auto email = checkedEmail(query.queryItemValue("email", QUrl::FullyDecoded));
        if (auto *refusal = std::get_if<HttpResponse>(&email))
            return *refusal;
        // take() removes the flow, so the same state does not work a second time.
        const ExternalFlow flow = externalFlows.take(state);
        return redirectTo(externalSignIn(flow, std::get<QString>(email),
                                         query.queryItemValue("name", QUrl::FullyDecoded).replace('+', ' ')));
    }

    std::optional<HttpResponse> apiKeyRefusal(const HttpRequest &request) const
    {
        // An optional, so that a key sent empty is compared like another and just an absent one
        // gets the first message. If both header and parameter are sent, the header alone counts,
        // even when it is the wrong one.
        std::optional<QString> key;
        if (request.headers.contains("apikey"))
            key = QString::fromUtf8(request.headers.value("apikey"));
        else if (request.query.hasQueryItem(QStringLiteral("apikey")))
            key = request.query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded);
        if (!key)
            return json(401, {{"message", "No API key found in request"},
                              {"hint", "No `apikey` request header or url param was found."}});
        if (*key != publishableKey)
            return json(401, {{"message", "Invalid API key"},
                              {"hint", "Double check your Supabase `anon` or `service_role` API key."}});
        return std::nullopt;
    }

    // `path` is the request's, percent-decoded.
    HttpResponse dispatch(const HttpRequest &request, const QString &path)
    {
        if (!path.startsWith(QLatin1String(kApiPrefix)))
            return json(404, {{"message", "no Route matched with those values"}});
        // sizeof counts the array's closing zero, hence the minus one: 9 characters are cut, and
        // /auth/v1/token leaves "token".
        QString route = path.mid(qsizetype(sizeof(kApiPrefix)) - 1);
        // token/ and token// reach the same endpoint as token.
        while (route.endsWith(QLatin1Char('/')))
            route.chop(1);
        const QByteArray &method = request.method;

        // The gateway lets a browser open these without the key.
        if (method == "GET") {
            if (route == QLatin1String("verify"))
                return verifyLink(request.query);
            if (route == QLatin1String("authorize"))
                return authorizePage(request.query);
            if (route == QLatin1String("callback"))
                return externalCallback(request.query);
        }
        // From here on the key is required, for unknown routes as well: without it they get 401
        // and not 404.
        if (auto refusal = apiKeyRefusal(request))
            return *refusal;

        // A bad body is not refused here; the endpoints ask refusal() themselves once they have
        // read their fields.
        Body body(request.body);
        if (route == QLatin1String("token") && method == "POST") {
            const QString grant = request.query.queryItemValue("grant_type");
            if (grant == QLatin1String("password"))
                return passwordGrant(body);
            if (grant == QLatin1String("refresh_token"))
                return refreshGrant(body);
            if (grant == QLatin1String("pkce"))
                return pkceGrant(body);
            return apiError(400, "unsupported_grant_type", QStringLiteral("unsupported_grant_type"));
        }
        if (route == QLatin1String("signup") && method == "POST")
            return signUp(request, body);
        if (route == QLatin1String("resend") && method == "POST")
            return resend(request, body);
        if (route == QLatin1String("recover") && method == "POST")
            return recover(request, body);
        if (route == QLatin1String("verify") && method == "POST")
            return verifyCode(body);
        if (route == QLatin1String("user") && (method == "PUT" || method == "GET"))
            return updateUser(request, body);
        if (route == QLatin1String("logout") && method == "POST")
            return logout(request);
        // A known route with the wrong method gets 405, for example DELETE on user or POST on
        // authorize, and other names get 404. A route added above belongs in this list too.
        static const QStringList known{"token", "signup", "resend",    "recover", "verify",
                                       "user",  "logout", "authorize", "callback"};
        if (known.contains(route))
            return apiError(405, "method_not_allowed", QStringLiteral("Method Not Allowed"));
        return apiError(404, "not_found", QStringLiteral("Not Found"));
    }

    // Does our service serve `url` at `path`?
    bool isOurs(const QUrl &url, const QString &path) const
    {
        // The query and fragment are not compared. The port is, so a link from an emulator on
        // another port is not taken for ours.
        return url.scheme() == baseUrl.scheme() && url.host() == baseUrl.host() &&
               url.port() == baseUrl.port() && url.path() == path;
    }
};

// The handler given to m_scripts asks handle() for the reply. In silent mode there is none, and
// `respond` is not called.
AuthEmulator::AuthEmulator(QByteArray jwtSecret, QObject *parent)
    : QObject(parent)
    , m_state(std::make_unique<State>())
    , m_scripts([this](const HttpRequest &request, const HttpServer::Responder &respond) {
        if (auto response = handle(request))
            respond(*response);
    })
{
    m_state->owner = this;
    m_state->secret = std::move(jwtSecret);
}

// Defined here, where State is a complete type, because deleting it through m_state needs the full
// definition.
AuthEmulator::~AuthEmulator() = default;

// Can succeed once: a further call returns false and leaves the running server alone. The members
// are set after the port is bound, so a failed call changes none of them and can be repeated.
bool AuthEmulator::listen(quint16 port)
{
    if (m_server)
        return false;
    auto identity = makeSelfSignedCertificate();
    if (!identity)
        return false;
    // Requests go to m_scripts and not straight to handle(), so that what script() has set up can
    // act on them.
    auto server = std::make_unique<HttpServer>(
        [this](const HttpRequest &request, const HttpServer::Responder &respond) {
            m_scripts.serve(request, respond);
        },
        *identity);
    if (!server->listen(port))
        return false;
    m_certificate = identity->certificate;
    m_server = std::move(server);
    // The port is asked of the server rather than taken from the argument, so the address names
    // the one in use.
    m_state->baseUrl = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(m_server->port()));
    return true;
}

QUrl AuthEmulator::baseUrl() const
{
    return m_state->baseUrl;
}

QSslCertificate AuthEmulator::certificate() const
{
    return m_certificate;
}

QString AuthEmulator::publishableKey() const
{
    return m_state->publishableKey;
}

// Counts from the next request on. A single key is compared, so the former one stops working at
// once.
void AuthEmulator::setPublishableKey(const QString &key)
{
    m_state->publishableKey = key;
}

// Creates the account or resets an existing one: password and confirmation are overwritten, while
// id, sessions and mailed tokens stay. Format and strength are not checked, and no mail goes out.
QString AuthEmulator::addUser(const QString &email, const QString &password, bool confirmed)
{
    State::User *user = m_state->userByEmail(email);
    if (!user)
        user = &m_state->createUser(email, confirmed, QStringLiteral("email"));
    user->setPassword(password);
    user->confirmed = confirmed;
    user->confirmedAt = confirmed ? nowSecs() : 0;
    return user->id;
}

QList<SentEmail> AuthEmulator::outbox() const
{
    return m_state->outbox;
}

// Searches from the end, so the newest match wins. An empty kind matches them all.
std::optional<SentEmail> AuthEmulator::lastEmailTo(const QString &email, const QString &kind) const
{
    for (auto it = m_state->outbox.crbegin(); it != m_state->outbox.crend(); ++it) {
        if (it->to.compare(email, Qt::CaseInsensitive) == 0 && (kind.isEmpty() || it->kind == kind))
            return *it;
    }
    return std::nullopt;
}

// Plays the browser that opens a mail's link and returns where it would be sent. The token is
// spent as by a real request, but silent mode and scripts have no effect. The result is empty
// before listen() or for a link that is not ours.
QUrl AuthEmulator::followLink(const QUrl &link)
{
    if (!m_server || !m_state->isOurs(link, QStringLiteral("/auth/v1/verify")))
        return {};
    const HttpResponse response = m_state->verifyLink(QUrlQuery(link));
    for (const auto &[name, value] : response.headers) {
        if (name == "Location")
            return QUrl::fromEncoded(value);
    }
    return {};
}

// Does in one step what the authorize page and its callback do in two, so nothing is stored in
// externalFlows. A bad provider, challenge or address gives an empty URL instead of an error
// reply.
QUrl AuthEmulator::completeExternalSignIn(const QUrl &authorizeUrl, const QString &email,
                                          const QString &fullName)
{
    if (!m_server || !m_state->isOurs(authorizeUrl, QStringLiteral("/auth/v1/authorize")))
        return {};
    const auto flow = m_state->checkedAuthorize(QUrlQuery(authorizeUrl));
    const auto address = checkedEmail(email);
    if (!std::holds_alternative<State::ExternalFlow>(flow) || !std::holds_alternative<QString>(address))
        return {};
    return m_state->externalSignIn(std::get<State::ExternalFlow>(flow), std::get<QString>(address), fullName);
}

// Empty before listen(), when there is no server to ask. Calls made through followLink() do not
// pass the server and so do not show up here.
QList<RecordedRequest> AuthEmulator::requests() const
{
    return m_server ? m_server->requests() : QList<RecordedRequest>{};
}

void AuthEmulator::clearRequests()
{
    if (m_server)
        m_server->clearRequests();
}

// Tested in handle(), so followLink() and completeExternalSignIn() go on working while it is set.
void AuthEmulator::setSilent(bool silent)
{
    m_state->silent = silent;
}

// failNext, stallNextMidBody, holdNext and trickleNext come down to this call and leave `times` at
// its default.
void AuthEmulator::script(const QString &pathSuffix, Behaviour behaviour, int times)
{
    m_scripts.script(pathSuffix, std::move(behaviour), times);
}

void AuthEmulator::failNext(const QString &pathSuffix, int status, const QByteArray &body)
{
    script(pathSuffix, Behaviour::respond(status, body));
}

void AuthEmulator::stallNextMidBody(const QString &pathSuffix, int status, const QByteArray &body)
{
    script(pathSuffix, Behaviour::stall(status, body));
}

void AuthEmulator::holdNext(const QString &pathSuffix)
{
    script(pathSuffix, Behaviour::holdReply());
}

int AuthEmulator::releaseHeld()
{
    return m_scripts.releaseHeld();
}

int AuthEmulator::heldCount() const
{
    return m_scripts.heldCount();
}

void AuthEmulator::trickleNext(const QString &pathSuffix, int status, const QByteArray &body,
                               std::chrono::milliseconds interval)
{
    script(pathSuffix, Behaviour::trickle(status, body, interval));
}

// Tokens already handed out keep their exp, which is part of the signed claims. A negative number
// puts exp before iat, so a token is out of date as soon as it is issued.
void AuthEmulator::setAccessTokenLifetime(int seconds)
{
    m_state->accessTokenLifetime = seconds;
}

// Ends whole sessions and not just their refresh tokens, so the user's access tokens are refused
// with session_not_found as well. An unknown address does nothing.
void AuthEmulator::revokeRefreshTokens(const QString &email)
{
    if (const State::User *user = m_state->userByEmail(email))
        m_state->dropSessionsOf(user->id);
}

// Stays in force until it is set to false, not for one request. addUser and the Google sign-in
// send no mail and are not affected.
void AuthEmulator::setEmailRateLimited(bool limited)
{
    m_state->emailRateLimited = limited;
}

// Affects later sign-ups. An account still waiting for its mail stays unconfirmed, and signing up
// for it again is then refused as already registered.
void AuthEmulator::setAutoConfirm(bool autoConfirm)
{
    m_state->autoConfirm = autoConfirm;
}

QByteArray AuthEmulator::jwtSecret() const
{
    return m_state->secret;
}

std::optional<HttpResponse> AuthEmulator::handle(const HttpRequest &request)
{
    if (m_state->silent)
        return std::nullopt;
    // The path is decoded once, here, so dispatch compares plain text.
    return m_state->dispatch(request, QUrl::fromPercentEncoding(request.path.toUtf8()));
}

} // namespace daloro::emu
