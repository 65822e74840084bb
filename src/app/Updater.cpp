#include "app/Updater.h"

#include "auth/HttpReply.h"
#include "core/OutsideText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QVersionNumber>

namespace daloro {

namespace {

Updater::Result failed(const QString &error)
{
    return {Updater::Result::Kind::failed, {}, {}, error};
}

} // namespace

Updater::Updater(QUrl feed, QString currentVersion, QNetworkAccessManager &network, QObject *parent)
    : QObject(parent)
    , m_feed(std::move(feed))
    , m_currentVersion(std::move(currentVersion))
    , m_network(network)
{}

Updater::~Updater() = default;

Updater::Result Updater::resultOf(const QByteArray &feed, const QString &currentVersion)
{
    const QJsonObject json = QJsonDocument::fromJson(feed).object();
    const QString versionText = json.value(QLatin1String("version")).toString();
    const QVersionNumber version = QVersionNumber::fromString(versionText);
    const QUrl page(json.value(QLatin1String("page")).toString(), QUrl::StrictMode);
    if (version.isNull() || !page.isValid() || page.scheme() != QLatin1String("https") ||
        page.host().isEmpty())
        return failed(QStringLiteral("The update feed could not be read."));
    const QVersionNumber current = QVersionNumber::fromString(currentVersion);
    if (!current.isNull() && QVersionNumber::compare(version, current) <= 0)
        return {Result::Kind::upToDate, {}, {}, {}};
    return {Result::Kind::newer, version.toString(), page, {}};
}

QCoro::Task<Updater::Result> Updater::check()
{
    if (!hasFeed())
        co_return failed(QStringLiteral("This build has no update feed."));
    QPointer<Updater> self(this);
    QNetworkRequest request(m_feed);
    request.setTransferTimeout(int(kCheckTimeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const HttpReply::Ptr reply(m_network.get(request));
    const HttpReply::Limits limits(reply.get(), kMaxFeedBytes, kCheckTimeout);
    HttpReply::Finished ending(reply.get());
    co_await ending;
    if (!self)
        co_return failed(QString());
    if (limits.breach() != HttpReply::Limits::Breach::none)
        co_return failed(QStringLiteral("The update feed did not answer in time or was too large."));
    if (reply->error() != QNetworkReply::NoError)
        co_return failed(plainOutsideText(reply->errorString()));
    co_return resultOf(reply->readAll(), m_currentVersion);
}

} // namespace daloro
