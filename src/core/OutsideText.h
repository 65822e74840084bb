#pragma once

#include <QString>
#include <QStringView>

namespace daloro {

// Text from outside (a service's error message, a link's description) is shown and logged cut to
// this many UTF-16 units.
inline constexpr qsizetype kMaxOutsideTextLength = 300;

// Outside text as it may be shown in a form or written to the log: one line of printable
// characters (line breaks, tabs, other controls and invisible format characters such as direction
// overrides become blanks, runs of blanks one), at most kMaxOutsideTextLength long with "…" where
// it was cut. Costs time in proportion to the bound, not to the text, so a message of megabytes
// costs no more than a short one. A field that holds more than a message (a point of a catch-up)
// gives its own bound, at least 2.
[[nodiscard]] QString plainOutsideText(QStringView text, qsizetype maxLength = kMaxOutsideTextLength);

// The same for outside text of several lines (a summary's overview, a reply of a few sentences):
// line breaks ("\n", "\r\n", "\r", the Unicode line and paragraph separators) are kept as line
// feeds, at most one empty line in a row and none before the first line or after the last; every
// other control or format character becomes a blank, as above. `maxLength` counts the line feeds.
[[nodiscard]] QString plainOutsideLines(QStringView text, qsizetype maxLength);

} // namespace daloro
