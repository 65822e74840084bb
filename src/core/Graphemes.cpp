#include "core/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace daloro {

namespace {

// Below U+0300 no character joins its neighbour (there are no combining marks, joiners or Hangul
// jamo there) except LF after CR, so such text needs no break iterator, whose set-up costs more
// than a short line.
bool isSimple(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; });
}

} // namespace

std::vector<bool> graphemeBoundaries(QStringView text)
{
    const auto size = static_cast<size_t>(text.size());
    if (isSimple(text)) {
        std::vector<bool> boundaries(size + 1, true);
        for (size_t i = 1; i < size; ++i) {
            if (text[i - 1] == u'\r' && text[i] == u'\n')
                boundaries[i] = false;
        }
        return boundaries;
    }

    std::vector<bool> boundaries(size + 1, false);
    boundaries.front() = true;
    boundaries.back() = true;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        // Without ICU's data, fall back to code points: never inside a surrogate pair.
        for (size_t i = 1; i < size; ++i)
            boundaries[i] = !(text[i].isLowSurrogate() && text[i - 1].isHighSurrogate());
        return boundaries;
    }
    // A read-only alias: no copy of the text.
    const icu::UnicodeString alias(false, reinterpret_cast<const char16_t *>(text.utf16()),
                                   static_cast<int32_t>(text.size()));
    iterator->setText(alias);
    for (int32_t at = iterator->first(); at != icu::BreakIterator::DONE; at = iterator->next())
        boundaries[static_cast<size_t>(at)] = true;
    return boundaries;
}

qsizetype graphemeCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    const std::vector<bool> boundaries = graphemeBoundaries(text);
    // Every boundary but the one at the start closes a character.
    return static_cast<qsizetype>(std::count(boundaries.begin() + 1, boundaries.end(), true));
}

} // namespace daloro
