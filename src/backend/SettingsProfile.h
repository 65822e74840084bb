#pragma once

#include "backend/UserProfile.h"

namespace daloro {

class AppSettings;

// The settings' seven profile fields as one profile, and back. The settings keep what the user
// typed; the profile is its normalised form, which is what is compared and uploaded.
namespace SettingsProfile {

// name: the display name without spaces and tabs at either end; nameVariants: the typed other
// names as parseNameVariants gives them; about: without white space and line breaks at either
// end; workField only while the use is "work"; the rest as stored.
[[nodiscard]] UserProfile read(const AppSettings &settings);

// Nothing when the settings already give this profile; otherwise every field is assigned in the
// order name, name variants (joined with ", "), about, use, field of work, referral, region, each
// notifying only when it changed.
void apply(AppSettings &settings, const UserProfile &profile);

} // namespace SettingsProfile

} // namespace daloro
