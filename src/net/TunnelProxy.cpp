/*
 * Picks the proxy for a URL: forUrl() asks the environment first and turns to Qt's proxy factory,
 * filtered by firstUsable(), only when the environment leaves the matter unset. Going direct is a
 * NoProxy result, while a proxy that cannot tunnel is an error, so callers must not read a failure
 * as leave to connect directly.
 */
#include "net/TunnelProxy.h"

#include <QNetworkProxyFactory>

namespace daloro::TunnelProxy {

Result<QNetworkProxy, QString> firstUsable(const QList<QNetworkProxy> &proxies)
{
    if (proxies.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    // The first usable one, as Qt's client takes it. A caching proxy (a plain http request sent to
    // the proxy whole) is not one of them: connections only tunnel.
    for (const QNetworkProxy &each : proxies) {
        switch (each.type()) {
        case QNetworkProxy::NoProxy:
        case QNetworkProxy::DefaultProxy:
            return QNetworkProxy(QNetworkProxy::NoProxy);
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::Socks5Proxy:
            return each;
        case QNetworkProxy::HttpCachingProxy:
        case QNetworkProxy::FtpCachingProxy:
            // Leaves the switch, not the loop: a caching proxy followed by a SOCKS5 one yields the
            // SOCKS5 one.
            break;
        }
    }
    return fail(
        QStringLiteral("the proxy settings name %1:%2, a proxy that only forwards plain http requests")
            .arg(proxies.front().hostName())
            .arg(proxies.front().port()));
}

Result<QNetworkProxy, QString> forUrl(const ProxyEnvironment &environment, const QUrl &url)
{
    QUrl asked = url;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("wss"))
        asked.setScheme(QStringLiteral("https"));
    else if (scheme == QLatin1String("ws"))
        asked.setScheme(QStringLiteral("http"));
    const ProxyEnvironment::Choice named = environment.choose(asked);
    switch (named.kind) {
    case ProxyEnvironment::Choice::Kind::direct:
        return QNetworkProxy(QNetworkProxy::NoProxy);
    case ProxyEnvironment::Choice::Kind::proxy:
        return named.proxy;
    case ProxyEnvironment::Choice::Kind::unusable:
        // An unusable setting in the environment ends the search here, without a try at the
        // application's proxies.
        return fail(named.problem);
    case ProxyEnvironment::Choice::Kind::unset:
        break;
    }
    return firstUsable(QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(asked)));
}

} // namespace daloro::TunnelProxy
