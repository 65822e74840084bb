#pragma once

#include <QDateTime>

#include <optional>

// Instants stored as seconds, with fraction, since 2001-01-01 00:00:00 UTC (the layout of the
// session's "expiresAt" and of saved voices' "updatedAt"). Millisecond precision: what is written
// reads back to the same QDateTime.
namespace daloro::ReferenceDate {

[[nodiscard]] double secondsSince(const QDateTime &dateTime);
// None for a number that is not finite or lies beyond what QDateTime holds.
[[nodiscard]] std::optional<QDateTime> fromSeconds(double seconds);

} // namespace daloro::ReferenceDate
