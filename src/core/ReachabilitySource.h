#pragma once

#include <QObject>

namespace daloro {

// Where `Connectivity` learns whether the computer has a usable network path. The program gives
// the desktop's network information (platform/NetworkInformationSource.h); tests emit `reported`
// themselves. A source that never reports leaves the network counted as reachable.
class ReachabilitySource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // The state of the network path, emitted on the main thread; a report may repeat the last one.
    void reported(bool online);
};

} // namespace daloro
