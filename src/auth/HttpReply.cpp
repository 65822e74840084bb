#include "auth/HttpReply.h"

#include <QNetworkRequest>

namespace daloro::HttpReply {

bool isTransportError(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::TooManyRedirectsError) ||
           error == QNetworkReply::UnknownNetworkError ||
           (error >= QNetworkReply::ProxyConnectionRefusedError && error <= QNetworkReply::UnknownProxyError);
}

Limits::Limits(QNetworkReply *reply, qint64 maxBytes, std::chrono::milliseconds maxDuration)
    : m_reply(reply)
    , m_maxBytes(maxBytes)
{
    // The body stays in the reply's buffer until the caller reads it whole: what is buffered is
    // what the reply costs.
    connect(reply, &QNetworkReply::metaDataChanged, this, &Limits::check);
    connect(reply, &QNetworkReply::readyRead, this, &Limits::check);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(maxDuration);
    connect(&m_deadline, &QTimer::timeout, this, [this] { abort(Breach::tooSlow); });
    connect(reply, &QNetworkReply::finished, &m_deadline, &QTimer::stop);
    m_deadline.start();
}

void Limits::check()
{
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if ((announced.isValid() && announced.toLongLong() > m_maxBytes) ||
        m_reply->bytesAvailable() > m_maxBytes)
        abort(Breach::tooLarge);
}

void Limits::abort(Breach breach)
{
    if (m_breach != Breach::none || m_reply->isFinished())
        return;
    m_breach = breach;
    m_deadline.stop();
    m_reply->abort();
}

} // namespace daloro::HttpReply
