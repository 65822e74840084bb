#pragma once

#include "core/Result.h"
#include "net/ProxyEnvironment.h"

#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>

namespace daloro {

// Which proxy a connection of the program's own goes through. Only proxies that tunnel are used
// (HTTP CONNECT, SOCKS5); a setting that names only others fails the connection with that said,
// and it never goes direct instead: the person set a proxy, perhaps so that this computer's own
// address and lookups stay hidden.
namespace TunnelProxy {

// The first of `proxies` (as a proxy factory gives them, in order) that a connection can tunnel
// through, NoProxy when the first usable entry says to go direct or there is none; or why none can
// be used.
[[nodiscard]] Result<QNetworkProxy, QString> firstUsable(const QList<QNetworkProxy> &proxies);

// The proxy of a connection to `url` (http or https; ws and wss are taken as http and https):
// the one `environment` names (https_proxy, http_proxy, all_proxy and no_proxy), else the
// application's, which follows the desktop's settings.
[[nodiscard]] Result<QNetworkProxy, QString> forUrl(const ProxyEnvironment &environment, const QUrl &url);

} // namespace TunnelProxy
} // namespace daloro
