#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

// Dates in files: ISO 8601 internet date-time in UTC with the "Z" designator and whole seconds,
// such as "2026-10-06T14:03:59Z". Writing drops any fraction of a second; reading accepts exactly
// that layout and nothing else (no fractions, no offsets, no lower-case letters). Dates before
// year 1 or after 9999 cannot be written in this layout and are clamped to that span.
namespace daloro::IsoDate {

[[nodiscard]] QString format(const QDateTime &dateTime);
[[nodiscard]] std::optional<QDateTime> parse(QStringView text);

} // namespace daloro::IsoDate
