#pragma once

#include <QStringView>

#include <memory>

// User-perceived characters (extended grapheme clusters) of a text, walked in time linear in its
// length and in constant memory. QTextBoundaryFinder is not used for this: it grows faster than
// linearly on long runs of Japanese and Chinese text, and these walks run over whole live texts.
namespace daloro {

// Walks a text one user-perceived character at a time, from the start. The text must outlive the
// cursor. Not copyable; one thread at a time.
class GraphemeCursor
{
public:
    explicit GraphemeCursor(QStringView text);
    ~GraphemeCursor();
    GraphemeCursor(const GraphemeCursor &) = delete;
    GraphemeCursor &operator=(const GraphemeCursor &) = delete;

    // The end (UTF-16 index) of the character that starts where the previous one ended (at 0 the
    // first time), or -1 when the text is used up.
    [[nodiscard]] qsizetype next();

private:
    struct Iterator;
    // The break iterator over the text, made at the first character that needs one (see
    // Graphemes.cpp); null when none could be made.
    Iterator *iterator();

    QStringView m_text;
    qsizetype m_position = 0;
    std::unique_ptr<Iterator> m_iterator;
    bool m_iteratorFailed = false;
};

// The code point starting at UTF-16 index `pos` (< size) and, in `length`, its length in UTF-16
// units; a lone surrogate counts as one code point of its own.
[[nodiscard]] char32_t codePointAt(QStringView text, qsizetype pos, qsizetype *length);
// The code point ending just before `pos` (> 0), likewise.
[[nodiscard]] char32_t codePointBefore(QStringView text, qsizetype pos, qsizetype *length);

// The number of user-perceived characters of `text` (a letter with a combining accent counts once).
[[nodiscard]] qsizetype graphemeCount(QStringView text);

} // namespace daloro
