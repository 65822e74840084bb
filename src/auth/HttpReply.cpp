#include "auth/HttpReply.h"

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
    // The bound reaches Qt's network thread through a queued call that Qt connects when it starts
    // the request: at once for a request without a body, on the next event-loop turn for one with
    // a body (and then the call made now goes nowhere), and again on the next turn after a
    // redirect it follows. Set each time, it arrives right after the start, before anything of
    // the reply can.
    const auto bound = [reply] {
        QMetaObject::invokeMethod(
            reply, [reply] { reply->setReadBufferSize(kReadAhead); }, Qt::QueuedConnection);
    };
    reply->setReadBufferSize(kReadAhead);
    bound();
    connect(reply, &QNetworkReply::redirected, this, bound);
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
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() > m_maxBytes) {
        abort(Breach::tooLarge);
        return;
    }
    // Only what is there: read() allocates all it is asked for, and the bound is megabytes, taken
    // afresh at every piece of the reply.
    m_body += m_reply->read(std::min(m_maxBytes + 1 - m_body.size(), m_reply->bytesAvailable()));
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
