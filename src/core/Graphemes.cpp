#include "core/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <utility>

namespace daloro {

char32_t codePointAt(QStringView text, qsizetype pos, qsizetype *length)
{
    const QChar high = text[pos];
    if (high.isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(high, text[pos + 1]);
    }
    *length = 1;
    return high.unicode();
}

char32_t codePointBefore(QStringView text, qsizetype pos, qsizetype *length)
{
    const QChar low = text[pos - 1];
    if (low.isLowSurrogate() && pos >= 2 && text[pos - 2].isHighSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(text[pos - 2], low);
    }
    *length = 1;
    return low.unicode();
}

namespace {

// Whether a character boundary certainly lies between `cp` and `next`, judged from the two code
// points alone. Below U+0300 no character joins its neighbour (there are no combining marks,
// joiners or Hangul jamo there) except LF after CR. Above, it holds when `cp` is of the plain kind
// (letters of most scripts, kana, kanji, punctuation) and `next` is no mark: every rule that joins
// across a position needs either a special character before it (CR, Hangul jamo, a prepended mark,
// a joiner, a regional indicator, a combining mark) or a mark after it. Anything else is left to
// the break iterator.
bool plainBoundaryBetween(char32_t cp, char32_t next)
{
    if (cp < 0x300 && next < 0x300)
        return !(cp == u'\r' && next == u'\n');
    if (u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_GRAPHEME_CLUSTER_BREAK) != U_GCB_OTHER)
        return false;
    switch (u_getIntPropertyValue(static_cast<UChar32>(next), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_EXTEND:
    case U_GCB_ZWJ:
    case U_GCB_SPACING_MARK:
    case U_GCB_E_MODIFIER:
        return false;
    default:
        return true;
    }
}

} // namespace

struct GraphemeCursor::Iterator
{
    std::unique_ptr<icu::BreakIterator> breaker;
};

GraphemeCursor::GraphemeCursor(QStringView text)
    : m_text(text)
{}

GraphemeCursor::~GraphemeCursor() = default;

GraphemeCursor::Iterator *GraphemeCursor::iterator()
{
    if (m_iterator)
        return m_iterator.get();
    if (m_iteratorFailed)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaker(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaker) {
        m_iteratorFailed = true;
        return nullptr;
    }
    // The iterator reads the caller's text in place, through a UText over its UTF-16 units (it
    // keeps a shallow clone of the UText, which refers to the same units).
    UText *utext =
        utext_openUChars(nullptr, reinterpret_cast<const UChar *>(m_text.utf16()), m_text.size(), &status);
    breaker->setText(utext, status);
    utext_close(utext);
    if (U_FAILURE(status)) {
        m_iteratorFailed = true;
        return nullptr;
    }
    m_iterator = std::make_unique<Iterator>(Iterator{std::move(breaker)});
    return m_iterator.get();
}

qsizetype GraphemeCursor::next()
{
    if (m_position >= m_text.size())
        return -1;

    // Most characters of running text stand alone and need no rules; the break iterator, which
    // costs several times more per character and much more to set up, only sees the others.
    qsizetype length = 0;
    const char32_t cp = codePointAt(m_text, m_position, &length);
    if (m_position + length == m_text.size()) {
        m_position = m_text.size();
        return m_position;
    }
    qsizetype nextLength = 0;
    const char32_t next = codePointAt(m_text, m_position + length, &nextLength);
    if (plainBoundaryBetween(cp, next)) {
        m_position += length;
        return m_position;
    }

    if (Iterator *walker = iterator()) {
        // It resumes where it stopped, or finds its place again after plain characters.
        icu::BreakIterator &breaker = *walker->breaker;
        const auto position = static_cast<int32_t>(m_position);
        const int32_t end = breaker.current() == position ? breaker.next() : breaker.following(position);
        m_position = end == icu::BreakIterator::DONE ? m_text.size() : end;
        return m_position;
    }
    // No break iterator to be had: CR LF is one character, and a surrogate pair is never split.
    m_position += length;
    if (cp == u'\r' && next == u'\n')
        ++m_position;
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
