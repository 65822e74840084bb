#include "net/HttpNetworkReply.h"

#include "core/Log.h"
#include "core/OutsideText.h"
#include "net/ConnectionRace.h"
#include "net/HttpNetwork.h"
#include "net/HttpSyntax.h"

#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QSslSocket>

#include <string.h> // explicit_bzero

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

namespace daloro {

namespace {

// Every reply still on its way, process-wide. A reply's manager owns it, and the tasks awaiting it
// hold the manager (a client's copies share it): a request still on its way when the event loop
// ends leaves that ring with nothing outside it, and the leak check would count it as lost. Qt's
// own HTTP client keeps its requests listed in its network thread the same way. Nothing reads the
// list: it holds them reachable for as long as they could still end. A reply leaves it when it
// ends, so that one that nothing deletes afterwards shows in the leak check as the leak it is: a
// set whose erase frees the entry's node (QSet keeps the slot, and most of the address's bytes in
// it, which the check reads as a reference still held).
struct LiveReplies
{
    QMutex mutex;
    std::unordered_set<const HttpNetworkReply *> replies;
};

LiveReplies &liveReplies()
{
    // Never destroyed: the list must outlast every static destructor, the leak check's turn included.
    static auto *live = new LiveReplies;
    return *live;
}

void unlist(const HttpNetworkReply *reply)
{
    const QMutexLocker lock(&liveReplies().mutex);
    liveReplies().replies.erase(reply);
}

// The failures below carry the texts of Qt's HTTP client, as it gives them to the program (which
// installs no translation of Qt's own): callers show and log a reply's error text as outside text.
const QString kConnectionClosed = QStringLiteral("Connection closed");
const QString kOperationCanceled = QStringLiteral("Operation canceled");
const QString kUnknownProtocol = QStringLiteral("Unknown protocol specified");
const QString kInsecureRedirect = QStringLiteral("Insecure redirect");

QByteArray methodOf(QNetworkAccessManager::Operation operation, const QNetworkRequest &request)
{
    switch (operation) {
    case QNetworkAccessManager::HeadOperation:
        return QByteArrayLiteral("HEAD");
    case QNetworkAccessManager::GetOperation:
        return QByteArrayLiteral("GET");
    case QNetworkAccessManager::PutOperation:
        return QByteArrayLiteral("PUT");
    case QNetworkAccessManager::PostOperation:
        return QByteArrayLiteral("POST");
    case QNetworkAccessManager::DeleteOperation:
        return QByteArrayLiteral("DELETE");
    case QNetworkAccessManager::CustomOperation:
    case QNetworkAccessManager::UnknownOperation:
        break;
    }
    return request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
}

// The request's fields that carry credentials of the origin they were set for.
constexpr const char *kCredentialFields[] = {"Authorization", "Proxy-Authorization", "Cookie", "apikey"};

// Scheme, host and port, the port given whether or not the address names it.
QString originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https")  ? 443
                              : scheme == QLatin1String("http") ? 80
                                                                : -1);
    return scheme + QLatin1String("://") + url.host().toLower() + u':' + QString::number(port);
}

// A host and port as "host:port", an IPv6 address in brackets.
QString proxyPlace(const QString &host, int port)
{
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The Host field: the port only when it is not the scheme's own.
QByteArray hostField(const QUrl &url, bool tls)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port();
    if (port != -1 && port != (tls ? 443 : 80))
        host += ':' + QByteArray::number(port);
    return host;
}

// The Accept-Language field that Qt's client sends when the caller sets none.
QByteArray acceptLanguage()
{
    const QString locale = QLocale().name().replace(u'_', u'-');
    if (locale == QLatin1String("C"))
        return QByteArrayLiteral("en,*");
    if (locale.startsWith(QLatin1String("en-")))
        return locale.toLatin1() + ",*";
    return locale.toLatin1() + ",en,*";
}

// The error of a reply whose status is 400 or more, as Qt's client reports it.
std::pair<QNetworkReply::NetworkError, QString> statusFailure(int status, const QByteArray &reason,
                                                              const QUrl &url)
{
    if (status == 401)
        return {QNetworkReply::AuthenticationRequiredError, QStringLiteral("Host requires authentication")};
    if (status == 407)
        return {QNetworkReply::ProxyAuthenticationRequiredError,
                QStringLiteral("Proxy requires authentication")};
    QNetworkReply::NetworkError code =
        status > 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    switch (status) {
    case 400:
    case 418:
        code = QNetworkReply::ProtocolInvalidOperationError;
        break;
    case 403:
        code = QNetworkReply::ContentAccessDenied;
        break;
    case 404:
        code = QNetworkReply::ContentNotFoundError;
        break;
    case 405:
        code = QNetworkReply::ContentOperationNotPermittedError;
        break;
    case 409:
        code = QNetworkReply::ContentConflictError;
        break;
    case 410:
        code = QNetworkReply::ContentGoneError;
        break;
    case 500:
        code = QNetworkReply::InternalServerError;
        break;
    case 501:
        code = QNetworkReply::OperationNotImplementedError;
        break;
    case 503:
        code = QNetworkReply::ServiceUnavailableError;
        break;
    default:
        break;
    }
    return {code, QStringLiteral("Error transferring %1 - server replied: %2")
                      .arg(url.toString(), QString::fromLatin1(reason))};
}

} // namespace

HttpNetworkReply::HttpNetworkReply(HttpNetwork &network, QNetworkAccessManager::Operation operation,
                                   const QNetworkRequest &request, QIODevice *outgoingData)
    : QNetworkReply(&network)
    , m_network(&network)
    , m_request(request)
    , m_method(methodOf(operation, request))
    , m_redirectsLeft(request.maximumRedirectsAllowed())
{
    {
        const QMutexLocker lock(&liveReplies().mutex);
        liveReplies().replies.insert(this);
    }
    setOperation(operation);
    setRequest(request);
    setUrl(request.url());
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (outgoingData) {
        m_outgoing = outgoingData->readAll();
        m_hasOutgoing = true;
    }
    const QVariant policy = request.attribute(QNetworkRequest::RedirectPolicyAttribute);
    if (policy.isValid())
        m_policy = QNetworkRequest::RedirectPolicy(policy.toInt());
    // As Qt's client does: a transfer that moves nothing for this long is aborted.
    const int timeout = request.transferTimeout() > 0 ? request.transferTimeout() : network.transferTimeout();
    m_transferTimer.setSingleShot(true);
    m_transferTimer.setInterval(std::max(timeout, 0));
    connect(&m_transferTimer, &QTimer::timeout, this, &HttpNetworkReply::timedOut);
    // Started from the event loop, as Qt's client starts: whoever sent the request connects to the
    // reply first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            restartTransferTimer();
            if (refusedUnsendable())
                return;
            start();
        },
        Qt::QueuedConnection);
}

HttpNetworkReply::~HttpNetworkReply()
{
    stopRace();
    dropConnection();
    releaseConnection();
    wipeBody();
    unlist(this);
}

template<typename Emit> bool HttpNetworkReply::survives(Emit emitSignal)
{
    const QPointer<HttpNetworkReply> self(this);
    emitSignal();
    return !self.isNull();
}

void HttpNetworkReply::abort()
{
    cancel(kOperationCanceled);
}

void HttpNetworkReply::timedOut()
{
    if (isFinished())
        return;
    // Direct, or still waiting for a place among the connections to the host: nothing to tell.
    if (m_route.type() == QNetworkProxy::NoProxy || (!m_race && !m_socket)) {
        abort();
        return;
    }
    // Through a proxy, the person and the log are told which end went silent: the proxy, while the
    // connection through it was asked for, or the host, once the proxy had made it.
    const QUrl url = m_request.url();
    const QString host = proxyPlace(url.host(), url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    const QString proxy = proxyPlace(m_route.hostName(), m_route.port());
    const QString kind = m_route.type() == QNetworkProxy::Socks5Proxy ? QStringLiteral("SOCKS5 proxy")
                                                                      : QStringLiteral("proxy");
    const double seconds = m_transferTimer.interval() / 1000.0;
    if (m_race) {
        qCWarning(Log::account).noquote()
            << QStringLiteral(
                   "%1 %2 timed out after %3 s: %4 %5 did not answer the request for a connection to %6")
                   .arg(QString::fromLatin1(m_method), where())
                   .arg(seconds)
                   .arg(kind, proxy, host);
        //: Error of a request that timed out because the proxy set in the system's settings or
        //: environment did not answer. %1: the proxy, as host:port.
        cancel(tr("Operation canceled: the proxy %1 did not answer.").arg(proxy));
        return;
    }
    qCWarning(Log::account).noquote()
        << QStringLiteral(
               "%1 %2 timed out after %3 s: %4 did not answer through %5 %6, which had connected to it")
               .arg(QString::fromLatin1(m_method), where())
               .arg(seconds)
               .arg(host, kind, proxy);
    //: Error of a request that timed out because the server did not answer, reached through a proxy
    //: that did answer. %1: the server, as host:port; %2: the proxy, as host:port.
    cancel(tr("Operation canceled: %1 did not answer through the proxy %2.").arg(host, proxy));
}

void HttpNetworkReply::cancel(const QString &text)
{
    if (isFinished())
        return;
    stopRace();
    dropConnection();
    QNetworkReply::close();
    if (error() == QNetworkReply::NoError) {
        setError(QNetworkReply::OperationCanceledError, text);
        if (!survives([this] { Q_EMIT errorOccurred(QNetworkReply::OperationCanceledError); }))
            return;
    }
    finish();
}

void HttpNetworkReply::close()
{
    abort();
}

qint64 HttpNetworkReply::bytesAvailable() const
{
    return m_body.size() + QNetworkReply::bytesAvailable();
}

void HttpNetworkReply::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    scheduleReceive();
}

qint64 HttpNetworkReply::readData(char *data, qint64 maxSize)
{
    const qint64 taken = std::min<qint64>(maxSize, m_body.size());
    if (taken == 0)
        return isFinished() ? -1 : 0;
    memcpy(data, m_body.constData(), size_t(taken));
    m_body.remove(0, qsizetype(taken));
    scheduleReceive();
    return taken;
}

void HttpNetworkReply::start()
{
    if (isFinished() || !m_network)
        return;
    const QUrl url = m_request.url();
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    m_origin = QStringLiteral("%1://%2:%3")
                   .arg(tls ? QLatin1String("https") : QLatin1String("http"), url.host().toLower(),
                        QString::number(port));
    // Plain http never makes a TLS configuration: the first one made loads the TLS library.
    m_ssl.reset();
    if (tls) {
        m_ssl = m_request.sslConfiguration();
        m_ssl->setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
        if (!m_request.peerVerifyName().isEmpty())
            m_origin += QStringLiteral(" as ") + m_request.peerVerifyName();
    }
    m_reader = HttpResponseReader(m_method == "HEAD");
    m_input.clear();
    setAttribute(QNetworkRequest::ConnectionEncryptedAttribute, tls);

    if (!m_holdsConnection) {
        // Every connection to the place is taken: the manager starts the reply again once one is
        // free, its time limit running meanwhile.
        if (!m_network->admit(this, m_origin, isUrgent()))
            return;
        m_holdsConnection = true;
    }
    // A resend goes over a new connection.
    const Clock::Duration maxAge = isIdempotent() ? Clock::Duration(HttpNetwork::kIdleTime)
                                                  : Clock::Duration(HttpNetwork::kRecentAnswer);
    const Result<QNetworkProxy, QString> proxy = m_network->proxyFor(url);
    if (!proxy) {
        // Never direct instead: the person set a proxy, perhaps so that this computer's own address
        // and lookups stay hidden.
        qCWarning(Log::account).noquote() << QStringLiteral("%1 %2 not sent: %3")
                                                 .arg(QString::fromLatin1(m_method), where(), proxy.error());
        //: Error of a request when the proxy set in the system's settings or environment is of a kind the
        //: program cannot use. The argument says which proxy and why, in English.
        fail(QNetworkReply::UnknownProxyError,
             tr("The proxy that is set cannot be used: %1").arg(proxy.error()));
        return;
    }
    // A connection is kept for the route it was made over: the proxy settings may have changed since.
    m_route = *proxy;
    QAbstractSocket *kept = m_resent ? nullptr : m_network->takeIdle(m_origin, m_ssl, m_route, maxAge);
    m_reused = kept != nullptr;
    if (kept) {
        attach(kept);
        send();
        return;
    }
    m_network->makeRoom(m_origin);
    m_race =
        new ConnectionRace({url.host(), port, tls, *proxy}, m_network->clock(), m_network->resolver(), this);
    connect(m_race, &ConnectionRace::won, this, &HttpNetworkReply::connected);
    connect(m_race, &ConnectionRace::lost, this, &HttpNetworkReply::socketFailed);
    m_race->start();
}

void HttpNetworkReply::connected(QAbstractSocket *socket)
{
    stopRace();
    attach(socket);
    auto *secure = qobject_cast<QSslSocket *>(socket);
    if (!secure) {
        send();
        return;
    }
    // The certificate is checked against the host's name (or the name the caller gave), never the
    // address connected to, and that name goes out for the server to choose its certificate by.
    secure->setSslConfiguration(*m_ssl);
    secure->setPeerVerifyName(m_request.peerVerifyName().isEmpty() ? m_request.url().host()
                                                                   : m_request.peerVerifyName());
    connect(secure, &QSslSocket::encrypted, this, &HttpNetworkReply::send);
    secure->startClientEncryption();
}

void HttpNetworkReply::attach(QAbstractSocket *socket)
{
    socket->setParent(this);
    socket->setReadBufferSize(kHeadReadBuffer);
    connect(socket, &QAbstractSocket::readyRead, this, &HttpNetworkReply::receive);
    connect(socket, &QAbstractSocket::bytesWritten, this, &HttpNetworkReply::restartTransferTimer);
    connect(socket, &QAbstractSocket::disconnected, this, &HttpNetworkReply::peerClosed);
    connect(
        socket, &QAbstractSocket::errorOccurred, this,
        [this, socket](QAbstractSocket::SocketError error) { socketFailed(error, socket->errorString()); });
    m_socket = socket;
}

void HttpNetworkReply::send()
{
    if (isFinished() || !m_socket)
        return;
    const QUrl url = m_request.url();
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    const bool tls = m_socket->inherits("QSslSocket");
    QByteArray head = m_method + ' ' + target + " HTTP/1.1\r\nHost: " + hostField(url, tls) + "\r\n";
    bool language = false;
    bool agent = false;
    for (const QByteArray &name : m_request.rawHeaderList()) {
        const QByteArray lower = name.toLower();
        if (lower == "host" || lower == "content-length")
            continue;
        language = language || lower == "accept-language";
        agent = agent || lower == "user-agent";
        head += name + ": " + m_request.rawHeader(name) + "\r\n";
    }
    if (!language)
        head += "Accept-Language: " + acceptLanguage() + "\r\n";
    if (!agent)
        head += "User-Agent: Mozilla/5.0\r\n";
    if (m_hasOutgoing)
        head += "Content-Length: " + QByteArray::number(m_outgoing.size()) + "\r\n";
    head += "\r\n";
    // Written as bytes, not as a QByteArray the socket could share: the body is wiped in place.
    m_socket->write(head.constData(), head.size());
    if (!m_outgoing.isEmpty())
        m_socket->write(m_outgoing.constData(), m_outgoing.size());
}

void HttpNetworkReply::receive()
{
    m_receiveQueued = false;
    while (m_socket && !isFinished()) {
        // The head is read whole (its reader bounds it); the body only as far as the caller has room.
        qint64 room = kReadChunk;
        if (m_reader.hasHead() && readBufferSize() > 0)
            room = std::min(room, readBufferSize() - qint64(m_body.size()));
        if (room <= 0)
            return;
        const QByteArray more = m_socket->read(room);
        if (more.isEmpty())
            return;
        m_input += more;
        if (!advance())
            return;
    }
}

bool HttpNetworkReply::advance()
{
    const bool hadHead = m_reader.hasHead();
    const qsizetype before = m_body.size();
    m_reader.read(m_input, m_body);
    if (m_reader.error() != HttpResponseReader::Error::none) {
        readerFailed();
        return false;
    }
    if (!hadHead && m_reader.hasHead())
        return headArrived() && advance();
    if (m_body.size() > before) {
        restartTransferTimer();
        if (!survives([this] { Q_EMIT readyRead(); }) || isFinished() || !m_socket)
            return false;
    }
    if (m_reader.isDone()) {
        complete();
        return false;
    }
    return true;
}

bool HttpNetworkReply::headArrived()
{
    // The fields of a redirect's head, if one came before, go first.
    const QList<QByteArray> earlier = rawHeaderList();
    for (const QByteArray &name : earlier)
        setRawHeader(name, QByteArray());
    // Repeated fields read as one, as Qt's client joins them. They are joined here, and each name
    // set once: setting a field looks through every field set before it.
    std::vector<std::pair<QByteArray, QByteArray>> joined; // in the order the names first came
    QHash<QByteArray, size_t> place;                       // lower-case name -> its entry
    for (const auto &[name, value] : m_reader.fields()) {
        const QByteArray lower = name.toLower();
        const auto at = place.constFind(lower);
        if (at == place.constEnd()) {
            place.insert(lower, joined.size());
            joined.emplace_back(name, value);
            continue;
        }
        QByteArray &into = joined[*at].second;
        if (!into.isEmpty())
            into += name.compare("set-cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ";
        into += value;
    }
    for (const auto &[name, value] : joined)
        setRawHeader(name, value.isNull() ? QByteArray("") : value);
    const int status = m_reader.status();
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(m_reader.reasonPhrase()));
    const bool follows = m_policy == QNetworkRequest::NoLessSafeRedirectPolicy ||
                         m_policy == QNetworkRequest::SameOriginRedirectPolicy;
    QUrl target;
    if (isRedirectStatus(status) && !follows) {
        const QByteArray location = rawHeader("location");
        target = QUrl(QString::fromUtf8(location));
        if (!target.isValid())
            target = QUrl(QString::fromLatin1(location));
    }
    setAttribute(QNetworkRequest::RedirectionTargetAttribute,
                 target.isEmpty() ? QVariant() : QVariant(target));
    if (!survives([this] { Q_EMIT metaDataChanged(); }) || isFinished() || !m_socket)
        return false;
    if (isRedirectStatus(status) && follows)
        return redirect();
    m_socket->setReadBufferSize(kBodyReadBuffer);
    return true;
}

bool HttpNetworkReply::redirect()
{
    const int status = m_reader.status();
    const QByteArray location = rawHeader("location");
    QUrl target = QUrl::fromEncoded(location);
    if (location.isEmpty() || !target.isValid()) {
        fail(QNetworkReply::ProtocolUnknownError, kUnknownProtocol);
        return false;
    }
    if (m_redirectsLeft <= 0) {
        fail(QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects"));
        return false;
    }
    const QUrl from = m_request.url();
    if (target.isRelative())
        target = from.resolved(target);
    if (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https")) {
        fail(QNetworkReply::ProtocolUnknownError, kUnknownProtocol);
        return false;
    }
    const bool otherOrigin = originOf(from) != originOf(target);
    const bool lessSafe = from.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http");
    if ((m_policy == QNetworkRequest::SameOriginRedirectPolicy && otherOrigin) ||
        (m_policy == QNetworkRequest::NoLessSafeRedirectPolicy && lessSafe)) {
        fail(QNetworkReply::InsecureRedirectError, kInsecureRedirect);
        return false;
    }
    --m_redirectsLeft;
    // Only 307 and 308 keep the method and the body; the others are followed with a GET.
    if (status != 307 && status != 308 && m_method != "HEAD") {
        m_method = QByteArrayLiteral("GET");
        setOperation(QNetworkAccessManager::GetOperation);
        wipeBody();
        m_outgoing.clear();
        m_hasOutgoing = false;
        m_request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
        m_request.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
    }
    if (otherOrigin) {
        // What identifies the person to the first origin is not handed to another, as curl, Go and
        // the browsers do: a redirect may lead anywhere.
        for (const char *name : kCredentialFields)
            m_request.setRawHeader(name, QByteArray());
    }
    // The redirect's own body is not read: its connection goes on only when that body has ended.
    keepConnection();
    releaseConnection();
    m_request.setUrl(target);
    setUrl(target);
    m_resent = false;
    if (survives([this, target] { Q_EMIT redirected(target); }) && !isFinished())
        start();
    return false;
}

void HttpNetworkReply::peerClosed()
{
    if (isFinished() || !m_socket)
        return;
    // What the socket still holds is read first, whatever room the caller has.
    m_input += m_socket->readAll();
    if (!m_input.isEmpty() && !advance())
        return;
    if (!m_reader.hasStarted() && m_reused && !m_resent && isIdempotent()) {
        // A kept connection that the server closed, before this request reached it or after it
        // read it: nothing tells which. Only a request that may be sent twice goes again; any
        // other fails.
        dropConnection();
        m_resent = true;
        start();
        return;
    }
    m_reader.closed();
    if (m_reader.isDone())
        complete();
    else
        readerFailed();
}

void HttpNetworkReply::socketFailed(QAbstractSocket::SocketError error, const QString &text)
{
    if (isFinished() || (!m_socket && !m_race))
        return;
    // As Qt's client maps the socket's errors.
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        if (m_socket)
            peerClosed();
        else
            fail(QNetworkReply::RemoteHostClosedError, kConnectionClosed);
        return;
    case QAbstractSocket::HostNotFoundError:
        fail(QNetworkReply::HostNotFoundError,
             QStringLiteral("Host %1 not found").arg(m_request.url().host()));
        return;
    case QAbstractSocket::ConnectionRefusedError:
        fail(QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused"));
        return;
    case QAbstractSocket::SocketTimeoutError:
        fail(QNetworkReply::TimeoutError, QStringLiteral("Socket operation timed out"));
        return;
    case QAbstractSocket::SslHandshakeFailedError:
        fail(QNetworkReply::SslHandshakeFailedError, QStringLiteral("SSL handshake failed: ") + text);
        return;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        fail(QNetworkReply::ProxyAuthenticationRequiredError,
             QStringLiteral("Proxy requires authentication"));
        return;
    case QAbstractSocket::ProxyConnectionRefusedError:
        fail(QNetworkReply::ProxyConnectionRefusedError, text);
        return;
    case QAbstractSocket::ProxyConnectionClosedError:
        fail(QNetworkReply::ProxyConnectionClosedError, text);
        return;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        fail(QNetworkReply::ProxyTimeoutError, text);
        return;
    case QAbstractSocket::ProxyNotFoundError:
        fail(QNetworkReply::ProxyNotFoundError, text);
        return;
    case QAbstractSocket::ProxyProtocolError:
        fail(QNetworkReply::UnknownProxyError, text);
        return;
    default:
        fail(QNetworkReply::UnknownNetworkError, text);
        return;
    }
}

void HttpNetworkReply::readerFailed()
{
    // The person is told no more than Qt's client told them (they could do nothing with it); the
    // log says why, so that a broken server is told apart from a lost network.
    qCWarning(Log::account).noquote()
        << QStringLiteral("%1 %2 failed: %3")
               .arg(QString::fromLatin1(m_method), where(), QString::fromLatin1(m_reader.reason()));
    if (m_reader.error() == HttpResponseReader::Error::headTooLarge) {
        m_headTooLarge = true;
        //: Error of a request whose reply sent more header lines than the program reads.
        fail(QNetworkReply::ProtocolFailure, tr("The reply's header is too large."));
        return;
    }
    // A response that cannot be read, or that was cut off: Qt's client reports either as the
    // connection closed.
    fail(QNetworkReply::RemoteHostClosedError, kConnectionClosed);
}

QString HttpNetworkReply::where() const
{
    return plainOutsideText(url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment));
}

bool HttpNetworkReply::refusedUnsendable()
{
    const char *fault = nullptr;
    QByteArray field;
    if (!HttpSyntax::isToken(m_method)) {
        fault = "its method is no token (a control character or a blank in it)";
    } else {
        for (const QByteArray &name : m_request.rawHeaderList()) {
            if (!HttpSyntax::isToken(name)) {
                fault = "a header field's name is no token (a control character or a blank in it)";
            } else if (HttpSyntax::holdsForbiddenControl(m_request.rawHeader(name))) {
                fault = "a control character in the value of the header field";
                field = name;
            } else {
                continue;
            }
            break;
        }
    }
    if (!fault)
        return false;
    // Nothing goes out: a line break would end a field and begin another that the caller never
    // set (a token handed over by a service reaches a header). The log names the field, never its
    // value.
    qCWarning(Log::account).noquote()
        << QStringLiteral("a request to %1 not sent: %2%3")
               .arg(where(), QLatin1String(fault),
                    field.isEmpty() ? QString() : u' ' + QString::fromLatin1(field));
    //: Error of a request that the program refuses to send because its method or one of its header
    //: fields holds a line break or another control character.
    fail(QNetworkReply::ProtocolInvalidOperationError,
         tr("The request was not sent: its method or a header field holds a character that HTTP does not "
            "allow."));
    return true;
}

void HttpNetworkReply::complete()
{
    keepConnection();
    const int status = m_reader.status();
    if (status >= 400) {
        const auto [code, text] = statusFailure(status, m_reader.reasonPhrase(), url());
        setError(code, text);
        if (!survives([this, code = code] { Q_EMIT errorOccurred(code); }))
            return;
    }
    finish();
}

void HttpNetworkReply::fail(QNetworkReply::NetworkError code, const QString &text)
{
    stopRace();
    dropConnection();
    setError(code, text);
    if (!survives([this, code] { Q_EMIT errorOccurred(code); }))
        return;
    finish();
}

void HttpNetworkReply::finish()
{
    if (isFinished())
        return;
    m_transferTimer.stop();
    wipeBody();
    stopRace();
    releaseConnection();
    unlist(this);
    setFinished(true);
    if (survives([this] { Q_EMIT readChannelFinished(); }))
        Q_EMIT finished();
}

void HttpNetworkReply::scheduleReceive()
{
    if (m_receiveQueued || !m_socket || isFinished() || m_socket->bytesAvailable() == 0)
        return;
    m_receiveQueued = true;
    QMetaObject::invokeMethod(this, &HttpNetworkReply::receive, Qt::QueuedConnection);
}

void HttpNetworkReply::restartTransferTimer()
{
    if (m_transferTimer.interval() > 0 && !isFinished())
        m_transferTimer.start();
}

void HttpNetworkReply::dropConnection()
{
    if (m_socket)
        HttpNetwork::discard(std::exchange(m_socket, nullptr));
}

void HttpNetworkReply::releaseConnection()
{
    if (std::exchange(m_holdsConnection, false) && m_network)
        m_network->release(m_origin, isUrgent());
}

void HttpNetworkReply::stopRace()
{
    if (!m_race)
        return;
    // Deleted from the event loop: the race may be delivering its end just now.
    ConnectionRace *race = std::exchange(m_race, nullptr);
    race->disconnect(this);
    race->stop();
    race->deleteLater();
}

void HttpNetworkReply::keepConnection()
{
    const auto *tls = qobject_cast<const QSslSocket *>(m_socket);
    const bool reusable = m_socket && m_network && m_reader.keepsConnection() && m_input.isEmpty() &&
                          m_socket->state() == QAbstractSocket::ConnectedState &&
                          m_socket->bytesAvailable() == 0 && m_socket->bytesToWrite() == 0 &&
                          (!tls || tls->encryptedBytesToWrite() == 0);
    if (!reusable) {
        dropConnection();
        return;
    }
    QAbstractSocket *socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    m_network->keepIdle(m_origin, m_ssl, m_route, socket);
}

void HttpNetworkReply::wipeBody()
{
    if (!m_outgoing.isEmpty())
        explicit_bzero(m_outgoing.data(), size_t(m_outgoing.size()));
}

bool HttpNetworkReply::isUrgent() const
{
    return m_request.priority() == QNetworkRequest::HighPriority;
}

bool HttpNetworkReply::isIdempotent() const
{
    static const QByteArray kIdempotent[] = {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"};
    return std::find(std::begin(kIdempotent), std::end(kIdempotent), m_method.toUpper()) !=
           std::end(kIdempotent);
}

} // namespace daloro
