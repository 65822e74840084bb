#pragma once

#include <QTimeZone>

// The zone the view tests show meeting times in: hours away from UTC, with daylight saving time.
inline const QTimeZone kNewYork("America/New_York");
