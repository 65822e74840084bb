#pragma once

#include <QStringView>

#include <vector>

// User-perceived characters (extended grapheme clusters) of a text, in time linear in its length.
// QTextBoundaryFinder is not used for this: it grows faster than linearly on long runs of
// Japanese and Chinese text, and these functions run on whole live texts.
namespace daloro {

// Entry i says whether a user-perceived character starts at UTF-16 index i of `text`; the last
// entry (index text.size()) is always true, and so is the first. Sized text.size() + 1.
[[nodiscard]] std::vector<bool> graphemeBoundaries(QStringView text);

// The number of user-perceived characters of `text` (a letter with a combining accent counts once).
[[nodiscard]] qsizetype graphemeCount(QStringView text);

} // namespace daloro
