/*
 * Answers the account, billing, speech-stream and language-service calls of a backend out of
 * memory. A request goes from the HTTP server to the scripted replies, which can hand it on to
 * route(); that checks the bearer token, notes the caller and picks the handler by path and
 * method. Streams and per-user accounts live in two hashes, tied by the user id in the token's
 * "sub". No timer watches the leases: code that depends on stream state or used time calls
 * checkLapses() first, and finish() turns a closed stream's length into used time on its owner's
 * account.
 */
#include "backend/BackendEmulator.h"

#include "backend/LanguageServices.h"

#include <QDate>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QUuid>

#include <cmath>

namespace daloro::emu {

namespace {

// Shared by the real answers and by error(), so a scripted failure has the same body as one that
// route() produces.
QByteArray errorBody(const QString &code, const QString &message)
{
    const QJsonObject error{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), error}}).toJson(QJsonDocument::Compact);
}

HttpResponse errorResponse(int status, const QString &code, const QString &message)
{
    return HttpResponse::json(status, errorBody(code, message));
}

// The success envelope for handlers; data() builds the same body as a Behaviour for script() and
// lets the status vary.
HttpResponse dataResponse(const QJsonValue &data)
{
    return HttpResponse::json(
        200, QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson(QJsonDocument::Compact));
}

// Converts to UTC before formatting, so the text ends in "Z" and carries milliseconds whatever
// time zone the value was held in.
QString isoDate(const QDateTime &dateTime)
{
    return dateTime.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

Behaviour BackendEmulator::data(const QJsonValue &data, int status)
{
    return Behaviour::respond(
        status, QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson(QJsonDocument::Compact));
}

// For use with script(); the body comes from errorBody(), so a client can't tell it by shape from
// a failure of route().
Behaviour BackendEmulator::error(int status, const QString &code, const QString &message)
{
    return Behaviour::respond(status, errorBody(code, message));
}

Behaviour BackendEmulator::unauthorized()
{
    return error(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("The access token is not valid."));
}

// The two handlers form a chain: the server passes each request to m_scripts.serve(), and the
// handler given to m_scripts answers through route(). Both capture this, so the object must stay
// where it was built, which QObject's ban on copying already ensures.
BackendEmulator::BackendEmulator(QByteArray jwtSecret, QObject *parent)
    : QObject(parent)
    , m_secret(std::move(jwtSecret))
    , m_scripts([this](const HttpRequest &request, const HttpServer::Responder &respond) {
        respond(route(request));
    })
    , m_server([this](const HttpRequest &request, const HttpServer::Responder &respond) {
        m_scripts.serve(request, respond);
    })
{
    // The default billing period is the current calendar month, from midnight UTC on its first day
    // to the same moment a month later. addMonths() carries over the year, so a December period
    // ends on 1 January. Accounts made from the default copy these bounds.
    const QDate today = QDate::currentDate();
    m_defaultAccount.periodStart = QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0), Qt::UTC);
    m_defaultAccount.periodEnd = m_defaultAccount.periodStart.addMonths(1);
}

BackendEmulator::Account BackendEmulator::account() const
{
    return m_lastCaller ? account(*m_lastCaller) : m_defaultAccount;
}

// Before the first authorised request this changes the default, which reaches users who have no
// account of their own yet; after it, just the last caller's account changes.
void BackendEmulator::setAccount(const Account &account)
{
    if (m_lastCaller)
        setAccount(*m_lastCaller, account);
    else
        m_defaultAccount = account;
}

// Looks up without inserting, unlike accountOf(): asking about a user who never called doesn't fix
// their account, so a later setDefaultAccount() still applies to them.
BackendEmulator::Account BackendEmulator::account(const QString &userId) const
{
    checkLapses();
    return m_accounts.value(userId, m_defaultAccount);
}

void BackendEmulator::setAccount(const QString &userId, const Account &account)
{
    // Leases that have run out are metered into the old account before it is replaced. Done
    // afterwards, their seconds would be added on top of the usedSeconds just set: setting 100
    // with an unnoticed 300 s lapse would soon read 400.
    checkLapses();
    m_accounts.insert(userId, account);
}

// The reference points into m_accounts and holds until that hash is next inserted into. finish()
// can insert through this method, so callers run checkLapses() before they take the reference, not
// while they hold it. It can insert from const methods because the hash is mutable.
BackendEmulator::Account &BackendEmulator::accountOf(const QString &userId) const
{
    auto it = m_accounts.find(userId);
    if (it == m_accounts.end())
        it = m_accounts.insert(userId, m_defaultAccount);
    return *it;
}

bool BackendEmulator::listen(quint16 port)
{
    return m_server.listen(port);
}

// Built from the server's current port on each call, so take it after listen().
QUrl BackendEmulator::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.port()));
}

void BackendEmulator::setWebSocketUrl(const QUrl &url)
{
    m_webSocketUrl = url;
}

void BackendEmulator::setModel(const QString &model)
{
    m_model = model;
}

void BackendEmulator::setBillingPages(const QUrl &checkout, const QUrl &portal)
{
    m_checkoutPage = checkout;
    m_portalPage = portal;
}

void BackendEmulator::setLease(qint64 leaseSeconds, std::optional<qint64> heartbeatSeconds)
{
    m_leaseSeconds = leaseSeconds;
    m_heartbeatSeconds = heartbeatSeconds;
}

int BackendEmulator::openStreamCount() const
{
    return int(openStreamIds().size());
}

// Leases are checked first, so a stream whose time is up but which nobody has asked about is not
// listed. The order is that of the hash, not the order of the grants.
QStringList BackendEmulator::openStreamIds() const
{
    checkLapses();
    QStringList ids;
    for (auto it = m_streams.cbegin(); it != m_streams.cend(); ++it) {
        // endedAfter marks a stream as closed however it closed: by the client, remotely or by
        // lapsing. Closed streams stay in m_streams so that later calls can still tell ended from
        // unknown.
        if (!it->endedAfter)
            ids.append(it.key());
    }
    return ids;
}

// The lease check comes first so that streams that ran out since the last call are in the total.
double BackendEmulator::meteredSeconds() const
{
    checkLapses();
    return m_meteredSeconds;
}

// An unknown or already closed stream is left alone, so its time can't be metered twice. Since
// lapsed stays false, the next heartbeat gets 409 and not 410.
void BackendEmulator::endStreamRemotely(const QString &streamId)
{
    auto it = m_streams.find(streamId);
    if (it == m_streams.end() || it->endedAfter)
        return;
    it->endedRemotely = true;
    finish(*it, double(m_nowMs() - it->startedMs) / 1000.0);
}

// Meters up to the present moment, not up to the lease deadline as checkLapses() does. The lapsed
// flag is what makes heartbeat() answer 410.
void BackendEmulator::expireStream(const QString &streamId)
{
    auto it = m_streams.find(streamId);
    if (it == m_streams.end() || it->endedAfter)
        return;
    it->lapsed = true;
    finish(*it, double(m_nowMs() - it->startedMs) / 1000.0);
}

QList<RecordedRequest> BackendEmulator::requests(const QString &pathSuffix) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest &request : m_server.requests()) {
        if (request.path.endsWith(pathSuffix))
            out.append(request);
    }
    return out;
}

// Closes the streams whose lease has run out by now. It is const so that read accessors can call
// it, and it changes the mutable stream, account and total members. Calling it again is harmless,
// because closed streams are skipped.
void BackendEmulator::checkLapses() const
{
    for (Stream &stream : m_streams) {
        if (stream.endedAfter)
            continue;
        // lastRenewedMs counts from the grant, not from the clock's origin, so the deadline does
        // too. With a 300 s lease last renewed 30,000 ms in, the deadline is 330,000 ms after the
        // grant; without a heartbeat it is 300,000.
        const qint64 deadlineMs = stream.lastRenewedMs + stream.leaseSeconds * 1000;
        if (m_nowMs() - stream.startedMs >= deadlineMs) {
            stream.lapsed = true;
            // Metered to the deadline, not to the moment the lapse is noticed: a deadline of
            // 330,000 ms found at 400,000 ms still counts 330 s, so the result doesn't depend on
            // when somebody asks.
            finish(stream, double(deadlineMs) / 1000.0);
        }
    }
}

// The one place where a stream closes and its time is booked. The caller must have checked that
// endedAfter is unset, or the seconds would be added twice.
void BackendEmulator::finish(Stream &stream, double seconds) const
{
    stream.endedAfter = seconds;
    m_meteredSeconds += seconds;
    // The account gets whole seconds, rounded per stream, while m_meteredSeconds keeps fractions.
    // Two streams of 0.4 s add 0 here but 0.8 to the total; one of 2.5 s adds 3 here.
    accountOf(stream.userId).usedSeconds += qint64(std::llround(seconds));
}

// Order matters: the token is checked first, then the caller is noted, then deletion is checked,
// and only then is the path looked at. So an unknown path without a valid token gets 401, not 404.
HttpResponse BackendEmulator::route(const HttpRequest &request)
{
    const QByteArray authorization = request.header("authorization");
    if (!authorization.startsWith("Bearer "))
        return errorResponse(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("Sign in to continue."));
    // The prefix "Bearer " is 7 characters long, and the check above makes the slice valid. The
    // time passed is the system's wall clock, so a clock given to setClock() moves leases but not
    // token checks.
    const auto claims =
        verifyJwt(QByteArrayView(authorization).sliced(7), m_secret, QDateTime::currentSecsSinceEpoch());
    // The subject must be a string because it becomes the key of accounts, streams and deletions.
    if (!claims || !claims->value(QLatin1String("sub")).isString())
        return errorResponse(401, QStringLiteral("UNAUTHORIZED"),
                             QStringLiteral("The access token is not valid."));

    // Split before decoding: an encoded "/" belongs to its segment.
    QStringList segments;
    // mid(1) drops the leading slash, so "/v1/me" gives "v1" and "me". A trailing slash would
    // leave an empty last segment, which matches no route below and ends in 404. An id sent as
    // "a%2Fb" stays one segment, "a/b".
    for (const QString &segment : request.path.mid(1).split(u'/'))
        segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));

    const QString userId = claims->value(QLatin1String("sub")).toString();
    // Noted before the deletion check, so account() without an id also follows a deleted user's
    // calls.
    m_lastCaller = userId;
    if (m_deletedUsers.contains(userId))
        return errorResponse(410, QStringLiteral("ACCOUNT_DELETED"),
                             QStringLiteral("This account has been deleted."));

    const QByteArray &method = request.method;
    const auto methodNotAllowed = [] {
        return errorResponse(405, QStringLiteral("METHOD_NOT_ALLOWED"),
                             QStringLiteral("Method not allowed."));
    };
    if (segments == QStringList{QStringLiteral("v1"), QStringLiteral("me")}) {
        if (method == "GET")
            return me(*claims);
        if (method == "DELETE") {
            // Just the id is recorded; the account and streams stay in their hashes. This request
            // still gets its 204, and the check above refuses the user from the next one on.
            m_deletedUsers.insert(userId);
            return HttpResponse::json(204, {});
        }
        return methodNotAllowed();
    }
    if (segments == QStringList{QStringLiteral("v1"), QStringLiteral("me"), QStringLiteral("export")}) {
        if (method != "GET")
            return methodNotAllowed();
        return exportData(*claims);
    }
    if (segments == QStringList{QStringLiteral("v1"), QStringLiteral("me"), QStringLiteral("profile")}) {
        if (method != "PATCH")
            return methodNotAllowed();
        return updateProfile(userId, request.body);
    }
    if (segments ==
        QStringList{QStringLiteral("v1"), QStringLiteral("billing"), QStringLiteral("checkout")}) {
        if (method != "POST")
            return methodNotAllowed();
        return checkout(request.body);
    }
    if (segments == QStringList{QStringLiteral("v1"), QStringLiteral("billing"), QStringLiteral("portal")}) {
        if (method != "POST")
            return methodNotAllowed();
        return dataResponse(QJsonObject{{QStringLiteral("url"), m_portalPage.toString()}});
    }
    if (segments == QStringList{QStringLiteral("v1"), QStringLiteral("streams")}) {
        if (method != "POST")
            return errorResponse(405, QStringLiteral("METHOD_NOT_ALLOWED"),
                                 QStringLiteral("Method not allowed."));
        return grant(*claims, request.body);
    }
    // The third segment is the stream id. A POST with another last segment than the two below
    // falls through to the 404 at the end, while other methods are refused with 405 before the
    // action is looked at.
    if (segments.size() == 4 && segments[0] == QLatin1String("v1") &&
        segments[1] == QLatin1String("streams")) {
        if (method != "POST")
            return errorResponse(405, QStringLiteral("METHOD_NOT_ALLOWED"),
                                 QStringLiteral("Method not allowed."));
        if (segments[3] == QLatin1String("heartbeat"))
            return heartbeat(*claims, segments[2]);
        if (segments[3] == QLatin1String("end"))
            return end(*claims, segments[2]);
    }
    static const QStringList kLanguageServices{QStringLiteral("translate"), QStringLiteral("catch-up"),
                                               QStringLiteral("summary"), QStringLiteral("replies"),
                                               QStringLiteral("compose")};
    if (segments.size() == 2 && segments[0] == QLatin1String("v1") &&
        kLanguageServices.contains(segments[1])) {
        if (method != "POST")
            return errorResponse(405, QStringLiteral("METHOD_NOT_ALLOWED"),
                                 QStringLiteral("Method not allowed."));
        const auto data = answerLanguageService(segments[1], request.body);
        if (!data)
            return errorResponse(400, QStringLiteral("BAD_REQUEST"), QStringLiteral("The body is not JSON."));
        return dataResponse(*data);
    }
    return errorResponse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Not found."));
}

// The override applies to whichever user asks, and replaces the content of "data" but not the
// envelope.
HttpResponse BackendEmulator::me(const QJsonObject &claims) const
{
    if (m_meOverride)
        return dataResponse(*m_meOverride);
    return dataResponse(meData(claims));
}

// The snapshot behind both v1/me and the export; the export therefore shows the real account even
// while an override is set.
QJsonObject BackendEmulator::meData(const QJsonObject &claims) const
{
    // Must come before the streams are counted and the account is read: it can close streams,
    // raise usedSeconds and insert into m_accounts, which would invalidate the reference taken
    // below.
    checkLapses();
    const QString userId = claims.value(QLatin1String("sub")).toString();
    qint64 open = 0;
    for (const Stream &stream : std::as_const(m_streams)) {
        if (stream.userId == userId && !stream.endedAfter)
            ++open;
    }

    const Account &account = accountOf(userId);
    QJsonObject user{{QStringLiteral("id"), userId},
                     {QStringLiteral("email"), claims.value(QLatin1String("email")).toString()}};
    if (account.profile)
        user.insert(QStringLiteral("profile"), *account.profile);
    const QJsonObject plan{{QStringLiteral("name"), account.planName},
                           {QStringLiteral("speech_seconds"), account.planSeconds},
                           {QStringLiteral("sources"), QJsonArray::fromStringList(account.sources)}};
    // Used time may exceed the allowance, since a running stream isn't cut off when it is spent.
    // With 3600 planned, 0 extra and 4000 used the difference is -400, and 0 is reported.
    const qint64 remaining =
        std::max<qint64>(0, account.planSeconds + account.extraSeconds - account.usedSeconds);
    const QJsonObject usage{{QStringLiteral("period_start"), isoDate(account.periodStart)},
                            {QStringLiteral("period_end"), isoDate(account.periodEnd)},
                            {QStringLiteral("speech_seconds_used"), account.usedSeconds},
                            {QStringLiteral("speech_seconds_extra"), account.extraSeconds},
                            {QStringLiteral("speech_seconds_remaining"), remaining},
                            {QStringLiteral("open_streams"), open}};
    QJsonObject data{
        {QStringLiteral("user"), user}, {QStringLiteral("plan"), plan}, {QStringLiteral("usage"), usage}};
    // Absent optional values leave their member out instead of sending null.
    if (account.subscription)
        data.insert(QStringLiteral("subscription"), *account.subscription);
    if (account.offers)
        data.insert(QStringLiteral("offers"), *account.offers);
    return data;
}

HttpResponse BackendEmulator::checkout(const QByteArray &body) const
{
    // A body that isn't a JSON object yields an empty object, so "offer" is undefined and the
    // check below answers 400; no separate parse check is needed.
    const QJsonValue offer = QJsonDocument::fromJson(body).object().value(QLatin1String("offer"));
    if (!offer.isString() || offer.toString().isEmpty())
        return errorResponse(400, QStringLiteral("BAD_REQUEST"),
                             QStringLiteral("A checkout needs an offer."));
    // Works on a copy so the configured page keeps its own query. setQuery() replaces the whole
    // query, so one set through setBillingPages() doesn't appear in the result.
    QUrl page = m_checkoutPage;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("offer"), offer.toString());
    page.setQuery(query);
    return dataResponse(QJsonObject{{QStringLiteral("url"), page.toString()}});
}

HttpResponse BackendEmulator::exportData(const QJsonObject &claims) const
{
    QJsonObject record = meData(claims);
    record.insert(QStringLiteral("exported_at"), isoDate(QDateTime::currentDateTimeUtc()));
    return HttpResponse::json(200, QJsonDocument(record).toJson(QJsonDocument::Indented));
}

// Nothing is stored until each member has passed, so a refused request leaves the earlier profile
// as it was. A success replaces the whole profile; members can't be updated one at a time.
HttpResponse BackendEmulator::updateProfile(const QString &userId, const QByteArray &body)
{
    // Exactly the seven members, each of its type; extra members are not kept.
    const QJsonObject sent = QJsonDocument::fromJson(body).object();
    QJsonObject profile;
    for (const char *key : {"name", "about", "use_case", "work_field", "referral_source", "region"}) {
        const QJsonValue value = sent.value(QLatin1String(key));
        // A missing member is undefined, not a string, and is refused like one of the wrong type.
        // Empty strings pass.
        if (!value.isString())
            return errorResponse(400, QStringLiteral("BAD_REQUEST"),
                                 QStringLiteral("The profile lacks \"%1\".").arg(QLatin1String(key)));
        profile.insert(QLatin1String(key), value);
    }
    const QJsonValue variants = sent.value(QLatin1String("name_variants"));
    // For a value that isn't an array, toArray() is empty and the loop does nothing, so this first
    // test has to reject it. An empty array is accepted.
    bool variantsOk = variants.isArray();
    for (const QJsonValue &variant : variants.toArray())
        variantsOk = variantsOk && variant.isString();
    if (!variantsOk)
        return errorResponse(400, QStringLiteral("BAD_REQUEST"),
                             QStringLiteral("The profile lacks \"name_variants\"."));
    profile.insert(QStringLiteral("name_variants"), variants);
    accountOf(userId).profile = profile;
    return dataResponse(QJsonObject{{QStringLiteral("profile"), profile}});
}

// Checks the request, then the remaining time, and only then creates the stream, so a refusal
// leaves no stream behind.
HttpResponse BackendEmulator::grant(const QJsonObject &claims, const QByteArray &body)
{
    const QJsonObject request = QJsonDocument::fromJson(body).object();
    const QString source = request.value(QLatin1String("source")).toString();
    const QString deviceId = request.value(QLatin1String("device_id")).toString();
    if ((source != QLatin1String("meeting") && source != QLatin1String("me")) || deviceId.isEmpty() ||
        !request.value(QLatin1String("heartbeats")).isBool()) {
        return errorResponse(400, QStringLiteral("BAD_REQUEST"),
                             QStringLiteral("A stream needs a source, a device id and the heartbeats flag."));
    }
    // Time from lapsed streams must be booked before the quota is read, or a caller whose last
    // stream ran out unnoticed could get a grant on time already used.
    checkLapses();
    const Account &account = accountOf(claims.value(QLatin1String("sub")).toString());
    // One second left is enough: 3600 planned with 3599 used is granted, with 3600 used it gets
    // 402. Streams still open don't count yet, as their time is booked when they close.
    if (account.planSeconds + account.extraSeconds - account.usedSeconds <= 0) {
        return errorResponse(402, QStringLiteral("QUOTA_EXHAUSTED"),
                             QStringLiteral("You've used all your meeting time for this period."));
    }

    const QString streamId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Stream stream;
    stream.userId = claims.value(QLatin1String("sub")).toString();
    stream.source = source;
    stream.deviceId = deviceId;
    stream.startedMs = m_nowMs();
    // Copied into the stream, so a later setLease() changes new grants but not this one.
    // lastRenewedMs stays 0, which makes the grant itself the first renewal.
    stream.leaseSeconds = m_leaseSeconds;
    m_streams.insert(streamId, stream);

    // Wall-clock time, unlike startedMs, because it goes into a token. The key outlasts the first
    // lease by an hour: with the default 300 s it expires 3900 s from now.
    const qint64 expires = QDateTime::currentSecsSinceEpoch() + m_leaseSeconds + 3600;
    const QByteArray key = signJwt(QJsonObject{{QStringLiteral("kind"), QStringLiteral("speech")},
                                               {QStringLiteral("stream_id"), streamId},
                                               {QStringLiteral("exp"), expires}},
                                   m_secret);
    const QJsonObject service{{QStringLiteral("api_key"), QString::fromLatin1(key)},
                              {QStringLiteral("model"), m_model},
                              {QStringLiteral("websocket_url"), m_webSocketUrl.toString()}};
    QJsonObject data{{QStringLiteral("stream_id"), streamId},
                     {QStringLiteral("lease_seconds"), m_leaseSeconds},
                     {QStringLiteral("soniox"), service}};
    if (m_heartbeatSeconds)
        data.insert(QStringLiteral("heartbeat_seconds"), *m_heartbeatSeconds);
    return dataResponse(data);
}

HttpResponse BackendEmulator::heartbeat(const QJsonObject &claims, const QString &streamId)
{
    // Without this a heartbeat arriving after the deadline would renew a stream that should
    // already have lapsed.
    checkLapses();
    auto it = m_streams.find(streamId);
    // Another user's stream gets the same answer as an unknown id.
    if (it == m_streams.end() || it->userId != claims.value(QLatin1String("sub")).toString())
        return errorResponse(404, QStringLiteral("STREAM_NOT_FOUND"), QStringLiteral("No such stream."));
    // Tested before endedAfter because finish() sets endedAfter for lapsed streams as well; the
    // other way round they would get 409 instead of 410.
    if (it->lapsed)
        return errorResponse(410, QStringLiteral("STREAM_EXPIRED"),
                             QStringLiteral("The stream's lease ran out."));
    if (it->endedAfter)
        return errorResponse(409, QStringLiteral("STREAM_ENDED"), QStringLiteral("The stream has ended."));
    // Stored relative to the grant, as checkLapses() expects. Granted at 5,000 on the clock and
    // renewed at 35,000, the stream holds 30,000.
    it->lastRenewedMs = m_nowMs() - it->startedMs;
    return dataResponse(QJsonObject{{QStringLiteral("stream_id"), streamId}});
}

// Can be repeated: a stream that has already ended or lapsed isn't metered again, and the answer
// gives the length recorded when it closed. Ending a 300 s lease long after it ran out without a
// heartbeat returns 300.
HttpResponse BackendEmulator::end(const QJsonObject &claims, const QString &streamId)
{
    checkLapses();
    auto it = m_streams.find(streamId);
    if (it == m_streams.end() || it->userId != claims.value(QLatin1String("sub")).toString())
        return errorResponse(404, QStringLiteral("STREAM_NOT_FOUND"), QStringLiteral("No such stream."));
    if (!it->endedAfter)
        finish(*it, double(m_nowMs() - it->startedMs) / 1000.0);
    // endedAfter is set on either path here, so it can be read directly. The rounding is that of
    // finish(), so the reply equals what was added to the account.
    return dataResponse(QJsonObject{{QStringLiteral("seconds"), qint64(std::llround(*it->endedAfter))}});
}

} // namespace daloro::emu
