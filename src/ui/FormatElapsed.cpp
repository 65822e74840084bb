#include "ui/FormatElapsed.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace daloro {

QString formatElapsed(double seconds)
{
    // Above this a double no longer holds whole seconds, and the conversion below would overflow.
    constexpr double kLargest = 9.0e15;
    const std::int64_t s =
        std::isfinite(seconds) && seconds > 0 ? static_cast<std::int64_t>(std::min(seconds, kLargest)) : 0;
    const auto minutes = (s / 60) % 60;
    const auto secs = s % 60;
    if (s < 3600)
        return QStringLiteral("%1:%2")
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(secs, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}

} // namespace daloro
