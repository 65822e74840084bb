/*
 * Sends the account, billing and speech-stream requests to the backend and turns the replies into
 * typed values or a BackendError. sendJson unwraps the reply's "data" member, sendRaw beneath it
 * repeats a request once after a 401 and sorts replies by status, and perform does a single HTTP
 * exchange. The calls on top build a Request and pass it on with a decoder, or use sendRaw where
 * no JSON answer is needed. Tasks own copies of what they use, so a client may go while requests
 * run; the copies share one network manager. heartbeat and endStream take the id from startStream.
 */
#include "backend/BackendClient.h"

#include "core/Log.h"
#include "net/HttpNetwork.h"
#include "net/HttpReply.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>
#include <QThread>
#include <QUuid>

namespace daloro {

namespace {

bool isLocalHost(const QUrl &url)
{
    const QString host = url.host();
    return host == QLatin1String("127.0.0.1") ||
           host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

// Characters a path segment may hold as they are (RFC 3986 pchar besides the unreserved ones).
constexpr char kSegmentSafe[] = "!$&'()*+,;=:@";

} // namespace

// Without a network the client makes its own manager. The base address is not checked here: with
// an unacceptable one the client can be built, but performTask refuses each request.
BackendClient::BackendClient(QUrl baseUrl, TokenProvider token, QString deviceId,
                             std::shared_ptr<HttpNetwork> network)
    : m_baseUrl(std::move(baseUrl))
    , m_token(std::move(token))
    , m_deviceId(std::move(deviceId))
    , m_network(network ? std::move(network) : makeNetworkManager())
{}

std::shared_ptr<HttpNetwork> BackendClient::makeNetworkManager()
{
    // The last copy of a client may go away inside a reply's signal, which must not delete the
    // manager (and that reply with it) under the emitter's feet: inside an event loop it goes with
    // deleteLater. Outside every event loop no signal is being delivered, and a deleteLater would
    // never run (after the last loop, at shutdown): the manager, and the connections it keeps, would
    // outlive the application. So there it goes at once.
    return std::shared_ptr<HttpNetwork>(new HttpNetwork, [](HttpNetwork *manager) {
        // The thread test has to come first: loopLevel() may only be asked from within the thread
        // itself, and an object of another thread must not be deleted directly either.
        if (manager->thread() == QThread::currentThread() && manager->thread()->loopLevel() == 0)
            delete manager;
        else
            manager->deleteLater();
    });
}

// Returns the stored id, or creates and stores one if the setting is missing, empty or not a
// string. Later calls on the same settings then give the same id.
QString BackendClient::deviceId(QSettings &settings)
{
    const QString key = QStringLiteral("deviceID");
    const QVariant stored = settings.value(key);
    if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty())
        return stored.toString();
    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    settings.setValue(key, created);
    // Writes the new id out now instead of at some later time, so that a crash soon afterwards
    // does not lead to a different id at the next start.
    settings.sync();
    return created;
}

bool BackendClient::isAcceptableBaseUrl(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLocalHost(url));
}

bool BackendClient::isAcceptablePageUrl(const QUrl &url)
{
    // The same rule as the backend's own address: the page is this backend's partner site.
    return isAcceptableBaseUrl(url);
}

// The base address rule carried over to WebSockets, with wss in place of https and ws in place of
// http.
bool BackendClient::isAcceptableWebSocketUrl(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("wss") || (scheme == QLatin1String("ws") && isLocalHost(url));
}

QUrl BackendClient::requestUrl(const QUrl &base, const QStringList &segments)
{
    QString basePath = base.path(QUrl::FullyEncoded);
    // The join below adds its own slash, so trailing ones go first; a base path of "/" becomes
    // empty and the result still starts with a single slash.
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    QStringList encoded;
    encoded.reserve(segments.size());
    for (const QString &segment : segments)
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(segment, kSegmentSafe)));
    QUrl url = base;
    url.setQuery(QString());
    url.setFragment(QString());
    // The path is already percent-encoded here. StrictMode takes it so, whereas DecodedMode would
    // encode the percent signs a second time.
    url.setPath(basePath + u'/' + encoded.join(u'/'), QUrl::StrictMode);
    return url;
}

// Splits a fixed path, "v1/me/export" into "v1", "me" and "export". Empty parts are kept, so a
// leading slash would yield an empty first segment. An id from outside belongs in the list as a
// segment of its own, since a slash in it would be split here.
QStringList BackendClient::pathSegments(QStringView path)
{
    QStringList out;
    for (QStringView part : path.split(u'/'))
        out.append(part.toString());
    return out;
}

// The copy shares the network manager with this client. Requests already under way keep their old
// limits, because each Request carries its own timeout.
BackendClient BackendClient::withTimeouts(Timeouts timeouts) const
{
    BackendClient copy = *this;
    copy.m_timeouts = timeouts;
    return copy;
}

void BackendClient::logUnreadable(const QString &path, const QString &description)
{
    qCCritical(Log::account).noquote() << "unreadable response from" << path + u':' << description;
}

namespace {

// One HTTP exchange without a retry. An answer with an error status is still a success here, and
// sendRawTask judges it; failure means that no usable answer came. The parameters are taken by
// value because the coroutine outlives the call that started it, and references could dangle after
// the first suspension.
QCoro::Task<Result<BackendClient::RawReply, BackendError>>
performTask(QUrl baseUrl, BackendClient::TokenProvider token, std::shared_ptr<HttpNetwork> network,
            BackendClient::Request request, bool forceRefresh)
{
    // Comes before the token is fetched, so for a refused address no token is even asked for.
    if (!BackendClient::isAcceptableBaseUrl(baseUrl)) {
        qCCritical(Log::account) << "refusing to send: the backend address is neither https nor local";
        co_return fail(BackendError::unreachable());
    }

    auto fetching = token(forceRefresh);
    auto accessToken = co_await std::move(fetching);
    if (!accessToken)
        co_return fail(BackendError(accessToken.error()));
    // The request may have been cancelled while the token was being fetched; then nothing is sent.
    if (request.cancel && request.cancel->isCancelled())
        co_return fail(BackendError::timedOut());

    QNetworkRequest networkRequest(BackendClient::requestUrl(baseUrl, request.path));
    HttpReply::prepare(networkRequest);
    // This limit only notices silence: it starts again whenever bytes move, so a reply that
    // trickles in could go on for long. The Limits object below adds a bound on the whole attempt
    // and one on the size.
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    // The bearer token must not follow a redirect to another origin.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::SameOriginRedirectPolicy);
    networkRequest.setRawHeader("Authorization", "Bearer " + accessToken->toUtf8());
    if (request.urgent)
        networkRequest.setPriority(QNetworkRequest::HighPriority);
    HttpReply::Ptr reply;
    if (request.body) {
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        reply.reset(network->sendCustomRequest(networkRequest, request.method, *request.body));
    } else {
        reply.reset(network->sendCustomRequest(networkRequest, request.method));
    }
    // Declared after the reply it watches, and therefore destroyed before it.
    HttpReply::Limits limits(reply.get(), BackendClient::kMaxReplyBytes,
                             HttpReply::attemptDuration(request.timeout));

    // No co_await lies between the isCancelled() check and this connection, so a cancellation from
    // the same thread cannot slip through in between.
    if (request.cancel)
        QObject::connect(request.cancel.get(), &Cancellation::cancelled, reply.get(), &QNetworkReply::abort);

    HttpReply::Finished ending(reply.get());
    co_await ending;

    // Asked before the reply's own error, so that an oversized reply is reported as badResponse
    // whatever network error it ended with.
    switch (limits.breach()) {
    case HttpReply::Limits::Breach::tooLarge:
        qCCritical(Log::account).noquote()
            << "unreadable response from" << request.path.join(u'/') + u':' << "too large";
        co_return fail(BackendError::badResponse());
    case HttpReply::Limits::Breach::tooSlow:
        co_return fail(BackendError::timedOut());
    case HttpReply::Limits::Breach::none:
        break;
    }
    // A transport failure wins over a status that may already have arrived: a reply cut off or
    // timed out halfway through its body is no answer.
    switch (reply->error()) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        // Only the transfer time-out and the caller's cancellation abort a reply (the manager
        // outlives every request: each task holds it); a cancelled request's result is discarded.
        co_return fail(BackendError::timedOut());
    // Qt also reports statuses such as 404 as reply errors. Those are answers and pass through, so
    // that the caller gets status and body.
    default:
        if (HttpReply::isTransportError(reply->error()))
            co_return fail(BackendError::unreachable());
        break;
    }

    // Any HTTP status, error statuses included, is an answer; without one it is not an HTTP reply.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A missing status becomes 0, which sendRawTask treats as a failure because it lies outside
    // 200 to 299.
    co_return BackendClient::RawReply{limits.takeBody(), status.isValid() ? status.toLongLong() : 0};
}

} // namespace

// Not a coroutine itself: it copies the members into the task's arguments, so the task never
// touches this object again.
QCoro::Task<Result<BackendClient::RawReply, BackendError>> BackendClient::perform(Request request,
                                                                                  bool forceRefresh) const
{
    return performTask(m_baseUrl, m_token, m_network, std::move(request), forceRefresh);
}

namespace {

// Gives the body of a 2xx reply and turns other statuses into an error. The first attempt gets a
// copy of the request because a second may need it. The timeout counts for each attempt, so a call
// that meets a 401 can take longer than one timeout.
QCoro::Task<Result<QByteArray, BackendError>> sendRawTask(BackendClient self, BackendClient::Request request)
{
    // Tasks are made into named variables before they are awaited: g++ 12 can destroy a
    // by-value argument twice when it is a temporary of the co_await expression.
    auto first = self.perform(request, false);
    auto reply = co_await std::move(first);
    if (!reply)
        co_return fail(reply.error());
    if (reply->status == 401) {
        // Once, with a renewed token; the second answer stands whatever it is.
        auto second = self.perform(request, true);
        reply = co_await std::move(second);
        if (!reply)
            co_return fail(reply.error());
    }
    if (reply->status < 200 || reply->status > 299)
        co_return fail(BackendError::fromReply(reply->body, reply->status));
    co_return std::move(reply->body);
}

// Parses the body and returns the value under "data" with its keys converted. A "data" of null
// passes here, and it is up to the decoder to accept it. An empty body fails as not being JSON, so
// a call that may get one has to use sendRaw.
QCoro::Task<Result<QJsonValue, BackendError>> sendJsonTask(BackendClient self, BackendClient::Request request)
{
    // Taken before the request is moved away, as the log line below still needs it.
    const QString path = request.path.join(u'/');
    auto sending = self.sendRaw(std::move(request));
    auto body = co_await std::move(sending);
    if (!body)
        co_return fail(body.error());

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*body, &parseError);
    QString problem;
    if (parseError.error != QJsonParseError::NoError)
        problem =
            QStringLiteral("not JSON (%1 at offset %2)").arg(parseError.errorString()).arg(parseError.offset);
    else if (!document.isObject())
        problem = QStringLiteral("not a JSON object");
    else if (!document.object().contains(QLatin1String("data")))
        problem = QStringLiteral("data: missing");
    // Only the kind of problem is logged, not the body, which may hold personal data.
    if (!problem.isEmpty()) {
        qCCritical(Log::account).noquote() << "unreadable response from" << path + u':' << problem;
        co_return fail(BackendError::badResponse());
    }
    co_return BackendJson::decodeKeys(document.object().value(QLatin1String("data")));
}

} // namespace

QCoro::Task<Result<QByteArray, BackendError>> BackendClient::sendRaw(Request request) const
{
    return sendRawTask(*this, std::move(request));
}

QCoro::Task<Result<QJsonValue, BackendError>> BackendClient::sendJson(Request request) const
{
    return sendJsonTask(*this, std::move(request));
}

// The cancellation works at two points in performTask: after the token fetch and while the reply
// is running. With a null one the request simply cannot be cancelled.
QCoro::Task<Result<AccountSnapshot, BackendError>>
BackendClient::fetchAccountSnapshot(std::shared_ptr<Cancellation> cancel) const
{
    return send<AccountSnapshot>(Request{"GET",
                                         {QStringLiteral("v1"), QStringLiteral("me")},
                                         std::nullopt,
                                         m_timeouts.me,
                                         std::move(cancel)},
                                 &AccountSnapshot::fromJson);
}

namespace {

Result<QUrl, QString> decodePage(const QJsonValue &v, const QString &path)
{
    BackendJson::ObjectReader r(v, path);
    const QString text = r.string(QLatin1String("url"));
    if (!r.ok())
        return fail(r.error());
    // StrictMode makes a malformed address invalid, where the default mode would try to repair it.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.isRelative())
        return fail(path + QStringLiteral(".url: not an absolute URL"));
    if (!BackendClient::isAcceptablePageUrl(url))
        return fail(path + QStringLiteral(".url: neither https nor local"));
    return url;
}

Result<UserProfile, QString> decodeProfileReply(const QJsonValue &v, const QString &path)
{
    BackendJson::ObjectReader r(v, path);
    UserProfile profile = r.record(QLatin1String("profile"), &UserProfile::fromJson);
    if (!r.ok())
        return fail(r.error());
    return profile;
}

} // namespace

QCoro::Task<Result<QUrl, BackendError>> BackendClient::checkout(QString offerKey) const
{
    const QJsonObject body{{QStringLiteral("offer"), offerKey}};
    return send<QUrl>(
        Request{"POST", pathSegments(u"v1/billing/checkout"), BackendJson::encode(body), m_timeouts.billing},
        &decodePage);
}

QCoro::Task<Result<QUrl, BackendError>> BackendClient::billingPortal() const
{
    // The empty object gives the POST a JSON body and with it the content type, which performTask
    // sets only when there is a body.
    return send<QUrl>(Request{"POST", pathSegments(u"v1/billing/portal"), BackendJson::encode(QJsonObject()),
                              m_timeouts.billing},
                      &decodePage);
}

// Hands over the bytes as received, without looking for JSON or a "data" member. The size limit
// kMaxReplyBytes still applies.
QCoro::Task<Result<QByteArray, BackendError>> BackendClient::exportData() const
{
    return sendRaw(Request{"GET", pathSegments(u"v1/me/export"), std::nullopt, m_timeouts.exportData});
}

// The result is the profile from the backend's reply, not the one passed in, so callers should go
// on with the returned one.
QCoro::Task<Result<UserProfile, BackendError>> BackendClient::updateProfile(UserProfile profile) const
{
    return send<UserProfile>(Request{"PATCH", pathSegments(u"v1/me/profile"),
                                     BackendJson::encode(profile.toJson()), m_timeouts.profile},
                             &decodeProfileReply);
}

namespace {

// Goes through sendRaw because only the status matters: any 2xx is success, even with an empty
// body such as that of a 204.
QCoro::Task<Result<void, BackendError>> deleteAccountTask(BackendClient self)
{
    BackendClient::Request request{
        "DELETE", {QStringLiteral("v1"), QStringLiteral("me")}, std::nullopt, self.timeouts().deletion};
    auto deleting = self.sendRaw(std::move(request));
    auto deleted = co_await std::move(deleting);
    if (!deleted)
        co_return fail(deleted.error());
    co_return Result<void, BackendError>();
}

} // namespace

QCoro::Task<Result<void, BackendError>> BackendClient::deleteAccount() const
{
    return deleteAccountTask(*this);
}

// ---- speech-stream lease ------------------------------------------------------------------------

namespace {

using BackendJson::ObjectReader;

// An id that cannot stand as one path segment: none, or one that URL normalisation would take for
// "this folder" or "the folder above" and so send the request to another endpoint.
bool isUnusableStreamId(const QString &streamId)
{
    return streamId.isEmpty() || streamId == QLatin1String(".") || streamId == QLatin1String("..");
}

// Builds the grant in two steps: the nested record is decoded into a partial SpeechGrant, whose
// three connection fields are copied over once everything else has been checked.
Result<SpeechGrant, QString> decodeGrant(const QJsonValue &v, const QString &path)
{
    ObjectReader r(v, path);
    SpeechGrant grant;
    grant.streamId = r.string(QLatin1String("streamId"));
    grant.leaseSeconds = r.integer(QLatin1String("leaseSeconds"));
    // 0 stands for a reply without a heartbeat interval, so it must not be used as a timer period.
    grant.heartbeatSeconds = r.optionalInteger(QLatin1String("heartbeatSeconds")).value_or(0);
    const auto service = r.record(
        QLatin1String("soniox"), [](const QJsonValue &sv, const QString &sp) -> Result<SpeechGrant, QString> {
            ObjectReader s(sv, sp);
            SpeechGrant part;
            part.apiKey = s.string(QLatin1String("apiKey"));
            part.model = s.string(QLatin1String("model"));
            const QString url = s.string(QLatin1String("websocketUrl"));
            if (!s.ok())
                return fail(s.error());
            part.websocketUrl = QUrl(url, QUrl::StrictMode);
            if (url.isEmpty() || !part.websocketUrl.isValid() || part.websocketUrl.isRelative())
                return fail(sp + QStringLiteral(".websocketUrl: not an absolute URL"));
            // The temporary key goes to this address: never over an unencrypted connection to
            // anything but this machine.
            if (!BackendClient::isAcceptableWebSocketUrl(part.websocketUrl))
                return fail(sp + QStringLiteral(".websocketUrl: neither wss nor local"));
            return part;
        });
    if (!r.ok())
        return fail(r.error());
    // Checked at the source, since the id becomes a path segment in heartbeat and endStream.
    // Percent-encoding would not help, as it leaves dots alone.
    if (isUnusableStreamId(grant.streamId))
        return fail(QStringLiteral("streamId: not usable in a path"));
    grant.apiKey = service.apiKey;
    grant.model = service.model;
    grant.websocketUrl = service.websocketUrl;
    return grant;
}

// The id is read only to check that the reply has the expected form. The value true carries no
// meaning beyond that.
Result<bool, QString> decodeBeat(const QJsonValue &v, const QString &path)
{
    ObjectReader r(v, path);
    (void)r.string(QLatin1String("streamId"));
    if (!r.ok())
        return fail(r.error());
    return true;
}

Result<qint64, QString> decodeEnded(const QJsonValue &v, const QString &path)
{
    ObjectReader r(v, path);
    const qint64 seconds = r.integer(QLatin1String("seconds"));
    if (!r.ok())
        return fail(r.error());
    return seconds;
}

// Keeps the id as one segment for requestUrl to encode: "a/b" with "end" leads to
// v1/streams/a%2Fb/end.
QStringList streamPath(const QString &streamId, const char *action)
{
    return {QStringLiteral("v1"), QStringLiteral("streams"), streamId, QString::fromLatin1(action)};
}

QByteArray emptyObject()
{
    return BackendJson::encode(QJsonObject());
}

// Ends the lease and reports the outcome only to the log, as its task has no result to carry an
// error. A caller that must know whether the stream ended cannot learn it here.
QCoro::Task<void> endStreamTask(BackendClient self, QString streamId)
{
    if (isUnusableStreamId(streamId)) {
        qCCritical(Log::account).noquote()
            << "ending stream failed:" << BackendError::invalidStreamId().message();
        co_return;
    }
    BackendClient::Request request{"POST", streamPath(streamId, "end"), emptyObject(), self.timeouts().end};
    // Makes performTask send the request with high priority, ahead of ordinary ones waiting in the
    // same manager.
    request.urgent = true;
    auto ending = self.send<qint64>(std::move(request), &decodeEnded);
    auto seconds = co_await std::move(ending);
    if (seconds)
        qCInfo(Log::account).noquote() << QStringLiteral("stream ended after %1 s").arg(*seconds);
    else
        qCCritical(Log::account).noquote() << "ending stream failed:" << seconds.error().message();
}

} // namespace

// Asks for a lease on a new stream. The streamId in the grant is what heartbeat and endStream
// expect later.
QCoro::Task<Result<SpeechGrant, BackendError>> BackendClient::startStream(AudioSource source)
{
    const QJsonObject body{
        {QStringLiteral("source"), toString(source)},
        {QStringLiteral("deviceId"), m_deviceId},
        {QStringLiteral("heartbeats"), true},
    };
    Request request{"POST",
                    {QStringLiteral("v1"), QStringLiteral("streams")},
                    BackendJson::encode(body),
                    m_timeouts.grant};
    request.urgent = true;
    return send<SpeechGrant>(std::move(request), &decodeGrant);
}

// Success means a 2xx reply that decodeBeat accepts. An unusable id fails at once, without a
// request.
QCoro::Task<Result<void, BackendError>> BackendClient::heartbeat(QString streamId)
{
    if (isUnusableStreamId(streamId))
        co_return fail(BackendError::invalidStreamId());
    // Holds its own copy of the client: the caller's may go while this runs.
    const BackendClient self = *this;
    Request request{"POST", streamPath(streamId, "heartbeat"), emptyObject(), self.m_timeouts.heartbeat};
    request.urgent = true;
    auto beating = self.send<bool>(std::move(request), &decodeBeat);
    auto beat = co_await std::move(beating);
    if (!beat)
        co_return fail(beat.error());
    co_return Result<void, BackendError>();
}

QCoro::Task<void> BackendClient::endStream(QString streamId)
{
    return endStreamTask(*this, std::move(streamId));
}

} // namespace daloro
