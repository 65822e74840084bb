/*
 * Resolves names through QHostInfo, reporting a failed lookup as an empty list.
 */
#include "net/HostResolver.h"

#include <QHostInfo>

namespace daloro {

void SystemResolver::lookUp(const QString &host, QObject *context, Done done) const
{
    // The callback owns `done`, as it runs after this call returns.
    QHostInfo::lookupHost(host, context, [done = std::move(done)](const QHostInfo &info) {
        done(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
}

} // namespace daloro
