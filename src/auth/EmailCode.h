#pragma once

#include <QString>

#include <optional>

namespace daloro {

// The code of a sign-in or change e-mail as typed, reduced to what the service checks: the
// characters that stand for numbers, in order (digits of every script are kept as typed; blanks,
// dashes and letters fall away). None when fewer than six remain; more are kept.
[[nodiscard]] std::optional<QString> emailCodeDigits(const QString &typed);

} // namespace daloro
