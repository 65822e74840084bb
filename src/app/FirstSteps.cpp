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
    // Written only when it changed: most starts hear what the last one did.
    const auto keep = [&settings](ColorSchemeSource::Scheme said) {
        if (settings.lastColorScheme() != said)
            settings.setLastColorScheme(said);
    };
    // The portal may have answered already: the settings open before the model is built, and the
    // keyring's read while it is built lets the helper's lines in.
    if (const auto said = scheme.portalAnswer())
        keep(*said);
    else if (const auto last = settings.lastColorScheme())
        scheme.setLastSeen(*last);
    QObject::connect(&scheme, &ColorSchemeHelper::portalSaid, &settings, keep);
}

} // namespace daloro
