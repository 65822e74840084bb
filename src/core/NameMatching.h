#pragma once

#include <QStringList>
#include <QStringView>

// Plain text functions on people's names, with no state: safe to call from any thread.
namespace daloro {

// `text` without spaces and tabs (the Unicode space separators and the tab) at either end; line
// breaks stay. How a typed name is trimmed.
[[nodiscard]] QStringView trimmedBlanks(QStringView text);

// The names in the list the user typed: the pieces between the separators "," (U+002C),
// "、" (U+3001) and "，" (U+FF0C), each trimmed of white space and line breaks, empty pieces dropped,
// in their order. Case and duplicates are kept as typed.
[[nodiscard]] QStringList parseNameVariants(QStringView text);

// Whether `text` mentions `name` as a word of its own: somewhere the name occurs (ignoring case and
// full-width/half-width differences, treating canonically equivalent sequences as equal, but never
// ignoring accents) with no ASCII letter right before or right after the occurrence. Letters of
// other scripts, digits and punctuation next to the name do not count against it. An occurrence
// rejected for a neighbour is skipped as a whole and the search goes on after it. An empty name is
// never mentioned. One forward pass over the text.
[[nodiscard]] bool textMentionsName(QStringView text, QStringView name);

} // namespace daloro
