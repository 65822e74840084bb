#pragma once

#include <QString>

namespace daloro {

// The text of an elapsed time in seconds: "mm:ss" below an hour, "h:mm:ss" from one (hours neither
// padded nor capped at a day). Fractions of a second are dropped. A negative time (the wall clock
// set back under a running meeting) and one that is not a number show as "00:00".
[[nodiscard]] QString formatElapsed(double seconds);

} // namespace daloro
