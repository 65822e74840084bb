/*
 * Converts between the stored settings and a UserProfile; apply() calls read() first to decide
 * whether there is anything to write.
 */
#include "backend/SettingsProfile.h"

#include "core/AppSettings.h"
#include "core/NameMatching.h"

namespace daloro::SettingsProfile {

UserProfile read(const AppSettings &settings)
{
    UserProfile profile;
    profile.name = trimmedBlanks(settings.displayName()).toString();
    profile.nameVariants = parseNameVariants(settings.userNames());
    profile.about = settings.aboutYou().trimmed();
    profile.useCase = settings.useCase();
    // A field of work stored under another use stays in the settings but is left out of the
    // profile.
    if (settings.useCase() == QLatin1String("work"))
        profile.workField = settings.workField();
    profile.referralSource = settings.referralSource();
    profile.region = settings.region();
    return profile;
}

void apply(AppSettings &settings, const UserProfile &profile)
{
    // Compares normalised forms, so a stored " Ana " is left as typed when the profile says "Ana".
    if (read(settings) == profile)
        return;
    settings.setDisplayName(profile.name);
    settings.setUserNames(profile.nameVariants.join(QStringLiteral(", ")));
    settings.setAboutYou(profile.about);
    settings.setUseCase(profile.useCase);
    settings.setWorkField(profile.workField);
    settings.setReferralSource(profile.referralSource);
    settings.setRegion(profile.region);
}

} // namespace daloro::SettingsProfile
