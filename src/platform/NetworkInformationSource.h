#pragma once

#include "core/ReachabilitySource.h"

#include <QNetworkInformation>

namespace daloro {

// The desktop's network state (Qt's network information, over NetworkManager or GLib's network
// monitor) as a reachability source. Where no backend loads, it never reports, so the network
// counts as reachable; that is logged once, when the source starts.
//
// Loading the backend asks NetworkManager over the system bus and waits for it, so it is not done
// when the source is made but in start(), which the program calls once its first window has drawn.
// Until then (and until the first report) nothing is reported and the network counts as reachable,
// as without a backend.
//
// Main thread. The program makes one.
class NetworkInformationSource final : public ReachabilitySource
{
    Q_OBJECT
public:
    explicit NetworkInformationSource(QObject *parent = nullptr);

    // Loads the backend and reports the state it gives, once the caller's turn of the event loop
    // is over; then every change. Later calls do nothing.
    void start();
    [[nodiscard]] bool hasBackend() const { return m_hasBackend; }

    // Online and Unknown count as usable (a backend that cannot tell must not hold reconnections
    // back); Disconnected, Local and Site do not.
    [[nodiscard]] static bool isUsable(QNetworkInformation::Reachability reachability);

private:
    bool m_started = false;
    bool m_hasBackend = false;
};

} // namespace daloro
