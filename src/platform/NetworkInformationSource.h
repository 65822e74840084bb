#pragma once

#include "core/ReachabilitySource.h"

#include <QNetworkInformation>

namespace daloro {

// The desktop's network state (Qt's network information, over NetworkManager or GLib's network
// monitor) as a reachability source. Where no backend loads, it never reports, so the network
// counts as reachable; that is logged once, when this source is made.
//
// Main thread. The program makes one.
class NetworkInformationSource final : public ReachabilitySource
{
    Q_OBJECT
public:
    explicit NetworkInformationSource(QObject *parent = nullptr);

    [[nodiscard]] bool hasBackend() const { return m_hasBackend; }

    // Online and Unknown count as usable (a backend that cannot tell must not hold reconnections
    // back); Disconnected, Local and Site do not.
    [[nodiscard]] static bool isUsable(QNetworkInformation::Reachability reachability);

private:
    bool m_hasBackend = false;
};

} // namespace daloro
