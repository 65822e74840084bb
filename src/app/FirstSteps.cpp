#include "app/FirstSteps.h"

#include "platform/ProcessHardening.h"

namespace daloro {

FirstSteps takeFirstSteps(const QDBusConnection &bus, std::chrono::milliseconds portalBound)
{
    FirstSteps steps;
    // Following the changes first: one made while the read waits is then not lost.
    steps.colorScheme = std::make_unique<PortalColorScheme>(bus);
    steps.colorScheme->readNow(portalBound);
    steps.undumpable = forbidCoreDumps();
    return steps;
}

} // namespace daloro
