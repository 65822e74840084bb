#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

// Dates in files: ISO 8601 internet date-time in UTC with the "Z" designator and whole seconds,
// such as "2026-10-06T14:03:59Z". Writing drops any fraction of a second; reading accepts exactly
// that layout and nothing else (no fractions, no offsets, no lower-case letters).
namespace daloro::IsoDate {

[[nodiscard]] QString format(const QDateTime &dateTime);
[[nodiscard]] std::optional<QDateTime> parse(QStringView text);

} // namespace daloro::IsoDate
