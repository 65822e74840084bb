#pragma once

#include <QString>

#include <optional>

namespace daloro {

// The code of a sign-in or change e-mail as typed, reduced to what the service checks: its decimal
// digits, in order, as ASCII digits (a full-width or Arabic-Indic "３" is "3"); blanks, dashes,
// letters and other number characters such as "²" fall away. None when fewer than six remain; more
// are kept.
[[nodiscard]] std::optional<QString> emailCodeDigits(const QString &typed);

} // namespace daloro
