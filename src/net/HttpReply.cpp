#include "net/HttpReply.h"

#include "net/HttpNetworkReply.h"

#include <QBuffer>
#include <QNetworkRequest>

#include <algorithm>
#include <string.h> // explicit_bzero

namespace daloro::HttpReply {

bool isTransportError(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::TooManyRedirectsError) ||
           error == QNetworkReply::UnknownNetworkError ||
           (error >= QNetworkReply::ProxyConnectionRefusedError && error <= QNetworkReply::UnknownProxyError);
}

namespace {

// The body of one request, overwritten once its reply is done with it. A child of the reply.
class SecretBodyBuffer final : public QBuffer
{
public:
    explicit SecretBodyBuffer(QByteArray bytes)
    {
        setData(bytes);
        open(QIODevice::ReadOnly);
    }
    ~SecretBodyBuffer() override { wipe(); }

    void wipe()
    {
        // In place, not through data(): a shared copy would be detached and only the copy wiped.
        // The bytes are the request's own heap buffer (serialised for it), never read-only data.
        const QByteArray &bytes = buffer();
        if (!bytes.isEmpty())
            explicit_bzero(const_cast<char *>(bytes.constData()), size_t(bytes.size()));
    }
};

} // namespace

QNetworkReply *sendSecretBody(QNetworkAccessManager &network, const QNetworkRequest &request,
                              const QByteArray &method, QByteArray body)
{
    auto *device = new SecretBodyBuffer(std::move(body));
    QNetworkReply *reply = network.sendCustomRequest(request, method, device);
    device->setParent(reply);
    // Once the reply has finished, Qt reads nothing more of its body.
    QObject::connect(reply, &QNetworkReply::finished, device, [device] { device->wipe(); });
    return reply;
}

void prepare(QNetworkRequest &request)
{
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
}

Limits::Limits(QNetworkReply *reply, qint64 maxBytes, std::chrono::milliseconds maxDuration)
    : m_reply(reply)
    , m_maxBytes(maxBytes)
{
    reply->setReadBufferSize(kReadAhead);
    connect(reply, &QNetworkReply::metaDataChanged, this, &Limits::take);
    connect(reply, &QNetworkReply::readyRead, this, &Limits::take);
    // Before whoever awaits the end: what is left is taken, and bounded, first.
    connect(reply, &QNetworkReply::finished, this, &Limits::take);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(maxDuration);
    connect(&m_deadline, &QTimer::timeout, this, [this] { abort(Breach::tooSlow); });
    connect(reply, &QNetworkReply::finished, &m_deadline, &QTimer::stop);
    m_deadline.start();
}

void Limits::take()
{
    // Nothing more to take once a bound was breached, or the reply was aborted by someone else.
    if (m_breach != Breach::none || !m_reply->isOpen())
        return;
    // A head past its bound: the reply has already failed and closed its connection.
    const auto *own = qobject_cast<const HttpNetworkReply *>(m_reply);
    if (own && own->headTooLarge()) {
        abort(Breach::tooLarge);
        return;
    }
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() > m_maxBytes) {
        abort(Breach::tooLarge);
        return;
    }
    // What has come, not the most that may: read(n) makes room for n bytes first, and a reply
    // over TLS reports its body a few KiB at a time.
    const qint64 wanted = std::min(m_reply->bytesAvailable(), m_maxBytes + 1 - m_body.size());
    if (wanted > 0)
        m_body += m_reply->read(wanted);
    if (m_body.size() > m_maxBytes)
        abort(Breach::tooLarge);
}

void Limits::abort(Breach breach)
{
    if (m_breach != Breach::none)
        return;
    m_breach = breach;
    m_deadline.stop();
    m_body = QByteArray();
    if (!m_reply->isFinished())
        m_reply->abort();
}

} // namespace daloro::HttpReply
