#include "app/FirstSteps.h"

#include "core/AppSettings.h"
#include "platform/ProcessHardening.h"

namespace daloro {

FirstSteps takeFirstSteps(const QDBusConnection &bus, std::shared_ptr<const Clock> clock,
                          ColorSchemeHelper::Launch helper)
{
    FirstSteps steps;
    steps.colorScheme = std::make_unique<ColorSchemeHelper>(bus, std::move(clock), std::move(helper));
    steps.colorScheme->start();
    steps.undumpable = forbidCoreDumps();
    return steps;
}

void keepColorSchemeIn(ColorSchemeHelper &scheme, AppSettings &settings)
{
    if (const auto last = settings.lastColorScheme())
        scheme.setLastSeen(*last);
    // Written only when it changed: most starts hear what the last one did.
    QObject::connect(&scheme, &ColorSchemeHelper::portalSaid, &settings,
                     [&settings](ColorSchemeSource::Scheme said) {
                         if (settings.lastColorScheme() != said)
                             settings.setLastColorScheme(said);
                     });
}

} // namespace daloro
