#include "core/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <algorithm>
#include <utility>

namespace daloro {

namespace {

// Below U+0300 no character joins its neighbour (there are no combining marks, joiners or Hangul
// jamo there) except LF after CR, so such text needs no break iterator, whose set-up costs more
// than walking a short line.
bool isSimple(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; });
}

} // namespace

struct GraphemeCursor::Iterator
{
    std::unique_ptr<icu::BreakIterator> breaker;
};

GraphemeCursor::GraphemeCursor(QStringView text)
    : m_text(text)
{
    if (isSimple(text))
        return;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaker(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaker)
        return;
    // The iterator reads the caller's text in place, through a UText over its UTF-16 units (it
    // keeps a shallow clone of the UText, which refers to the same units).
    UText *utext =
        utext_openUChars(nullptr, reinterpret_cast<const UChar *>(text.utf16()), text.size(), &status);
    breaker->setText(utext, status);
    utext_close(utext);
    if (U_FAILURE(status))
        return;
    breaker->first();
    m_iterator = std::make_unique<Iterator>(Iterator{std::move(breaker)});
}

GraphemeCursor::~GraphemeCursor() = default;

qsizetype GraphemeCursor::next()
{
    if (m_position >= m_text.size())
        return -1;
    if (m_iterator) {
        const int32_t end = m_iterator->breaker->next();
        m_position = end == icu::BreakIterator::DONE ? m_text.size() : end;
        return m_position;
    }
    // Simple text (or no break iterator to be had): CR LF is one character, and a surrogate pair
    // is never split.
    const QChar c = m_text[m_position];
    ++m_position;
    if (m_position < m_text.size()) {
        const QChar after = m_text[m_position];
        if ((c == u'\r' && after == u'\n') || (c.isHighSurrogate() && after.isLowSurrogate()))
            ++m_position;
    }
    return m_position;
}

qsizetype graphemeCount(QStringView text)
{
    GraphemeCursor cursor(text);
    qsizetype count = 0;
    while (cursor.next() != -1)
        ++count;
    return count;
}

} // namespace daloro
