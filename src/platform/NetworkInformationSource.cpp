/*
 * Turns Qt's reachability states into usable or not usable reports. start() loads the backend,
 * subscribes to changes and queues one report of the present state; without a backend it leaves no
 * connection behind and emits nothing.
 */
#include "platform/NetworkInformationSource.h"

#include "core/Log.h"

#include <QPointer>

namespace daloro {

NetworkInformationSource::NetworkInformationSource(QObject *parent)
    : ReachabilitySource(parent)
{}

void NetworkInformationSource::start()
{
    if (m_started)
        return;
    // Set before loading, so a failed load isn't tried again by a later call.
    m_started = true;
    m_hasBackend = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation *information = m_hasBackend ? QNetworkInformation::instance() : nullptr;
    if (!information) {
        m_hasBackend = false;
        qCInfo(Log::session, "no network information backend; the network counts as reachable");
        return;
    }
    connect(
        information, &QNetworkInformation::reachabilityChanged, this,
        [this](QNetworkInformation::Reachability reachability) { Q_EMIT reported(isUsable(reachability)); });
    // The state at start is a report like any other, delivered once the caller has connected.
    QMetaObject::invokeMethod(
        this,
        [this, information = QPointer<QNetworkInformation>(information)] {
            // The state is read on delivery, not when queued: if the network drops from Online to
            // Disconnected in between, this reports false and can't undo the change already
            // reported.
            if (information)
                Q_EMIT reported(isUsable(information->reachability()));
        },
        Qt::QueuedConnection);
}

bool NetworkInformationSource::isUsable(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Online:
    case QNetworkInformation::Reachability::Unknown:
        return true;
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
        return false;
    }
    // For a value outside the enumerators, which counts as usable like Unknown.
    return true;
}

} // namespace daloro
