#include "core/SentenceSplitter.h"

#include "core/Graphemes.h"

#include <QChar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>

namespace daloro {

namespace {

constexpr char16_t kFullStop = u'.';

bool isTerminatorUnit(char16_t c)
{
    return std::ranges::find(detail::kSentenceTerminators, c) != detail::kSentenceTerminators.end();
}

bool isCloserUnit(char16_t c)
{
    return std::ranges::find(detail::kSentenceClosers, c) != detail::kSentenceClosers.end();
}

// White space and line breaks: every such character is a single BMP code point, and a character
// counts as white space when its first code point is one.
bool isSpaceUnit(char16_t c)
{
    return QChar::isSpace(char32_t(c));
}

// Is there a character boundary at `pos` (0 < pos < size, between two code points)? Judged from
// the code points on either side only, which is exact for the callers here: one side is always a
// full stop, a terminator, a closer or white space, none of which takes part in the rules that
// look further (regional-indicator pairs, emoji sequences).
bool characterBoundaryAt(QStringView text, qsizetype pos)
{
    qsizetype beforeLength = 0;
    qsizetype afterLength = 0;
    const char32_t before = codePointBefore(text, pos, &beforeLength);
    const char32_t after = codePointAt(text, pos, &afterLength);
    // Below U+0300 there are no combining, spacing, prepended or joining marks: only the CR LF pair
    // stays together.
    if (before < 0x300 && after < 0x300)
        return !(before == u'\r' && after == u'\n');
    // Enough working space for the four code units of the window, so that nothing is allocated.
    unsigned char buffer[16];
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme,
                               text.sliced(pos - beforeLength, beforeLength + afterLength), buffer,
                               sizeof buffer);
    finder.setPosition(beforeLength);
    return finder.isAtBoundary();
}

bool isUpperCaseCharacter(QStringView character)
{
    qsizetype length = 0;
    const char32_t first = codePointAt(character, 0, &length);
    if (length == character.size() && QChar::isUpper(first))
        return true;
    // Characters of several code points, and upper-case letters outside the Lu category (such as
    // circled or Roman-numeral capitals): unchanged by upper-casing, changed by lower-casing.
    const QString text = character.toString();
    return text.toUpper() == text && text.toLower() != text;
}

bool isAbbreviation(QStringView word)
{
    constexpr qsizetype kLongestAbbreviation = 6;
    // Abbreviations are short ASCII words and lower-casing hardly shortens a text, if at all: a word
    // far longer than the longest abbreviation cannot match and is not copied.
    if (word.size() > 3 * kLongestAbbreviation)
        return false;
    const QString lower = word.toString().toLower();
    return std::ranges::find(detail::kSentenceAbbreviations, QStringView(lower)) !=
           detail::kSentenceAbbreviations.end();
}

struct Word
{
    QStringView text;
    bool dotted = false;      // holds a full stop
    qsizetype characters = 0; // user-perceived characters, counted up to 2
};

// The last white-space separated piece of `text` (empty when there is none). Reads `text` from
// the back only as far as the nearest white space or full stop that bounds the piece.
Word lastWord(QStringView text)
{
    qsizetype end = text.size(); // always a character boundary
    while (end > 0) {
        // A white-space unit that begins the character ending at `end` is that whole character.
        while (end > 0 && isSpaceUnit(text[end - 1].unicode()) &&
               (end == 1 || characterBoundaryAt(text, end - 1)))
            --end;
        if (end == 0)
            break;

        // Nearest character start at or before end - 1 that is white space or a full stop; the
        // candidate's own start when there is none.
        qsizetype start = end - 1;
        while (start > 0 && !((isSpaceUnit(text[start].unicode()) || text[start] == kFullStop) &&
                              characterBoundaryAt(text, start)))
            --start;

        // Within [start, end) characters are exact: `start` is a character boundary.
        const QStringView region = text.sliced(start, end - start);
        // Words are short: their boundary data usually fits here and needs no allocation.
        unsigned char buffer[64];
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, region, buffer, sizeof buffer);
        std::optional<Word> last;
        Word current;
        qsizetype pieceStart = -1;
        qsizetype position = 0;
        while (position < region.size()) {
            const qsizetype next = finder.toNextBoundary();
            const QStringView character = region.sliced(position, next - position);
            if (isSpaceUnit(character.front().unicode())) {
                if (pieceStart >= 0)
                    last = current;
                pieceStart = -1;
            } else {
                if (pieceStart < 0) {
                    pieceStart = position;
                    current = Word{};
                }
                current.text = region.sliced(pieceStart, next - pieceStart);
                current.dotted = current.dotted || character == QStringView(u".");
                current.characters = std::min<qsizetype>(current.characters + 1, 2);
            }
            position = next;
        }
        if (pieceStart >= 0)
            last = current;
        if (last)
            return *last;
        // Only white space here: the piece lies further back.
        end = start;
    }
    return {};
}

} // namespace

bool isSentenceEnd(QStringView candidate, QStringView next)
{
    if (candidate.isEmpty())
        return false;
    const qsizetype lastPos = candidate.size() - 1;
    const char16_t last = candidate[lastPos].unicode();
    const bool terminator = isTerminatorUnit(last);
    if (!terminator && last != kFullStop)
        return false;
    // The candidate ends on a character boundary; the mark must also begin a character of its own.
    if (lastPos > 0 && !characterBoundaryAt(candidate, lastPos))
        return false;
    if (terminator)
        return true;

    // A full stop.
    if (!next.isEmpty()) {
        const char16_t following = next.front().unicode();
        const bool space = isSpaceUnit(following);
        const bool closer = isCloserUnit(following) && (next.size() == 1 || characterBoundaryAt(next, 1));
        if (!space && !closer)
            return false;
    }

    const Word word = lastWord(candidate.first(lastPos));
    if (word.characters == 1 && isUpperCaseCharacter(word.text))
        return false;
    if (word.dotted)
        return false;
    if (isAbbreviation(word.text))
        return false;
    return true;
}

QList<SentenceRange> sentenceRanges(QStringView text)
{
    QList<SentenceRange> ranges;
    if (text.isEmpty())
        return ranges;

    const qsizetype size = text.size();
    // Character boundaries are taken one at a time, in a single pass and without keeping them: the
    // splitter runs on every live update and must not allocate per character. GraphemeCursor, not
    // QTextBoundaryFinder, which allocates per-character data and script runs for the whole text up
    // front and becomes many times slower per character on long Japanese live texts.
    GraphemeCursor cursor(text);
    const auto nextBoundary = [&] {
        const qsizetype boundary = cursor.next();
        return boundary < 0 ? size : boundary;
    };
    const auto isStopOrCloser = [&](qsizetype from, qsizetype to) {
        const char16_t c = text[from].unicode();
        return to - from == 1 && (isTerminatorUnit(c) || isCloserUnit(c));
    };
    const auto emitRange = [&](qsizetype from, qsizetype to) {
        const QStringView trimmed = text.sliced(from, to - from).trimmed();
        // Terminators and the full stop are single code units, never merged with their neighbours,
        // so looking at code units is looking at characters here.
        const bool onlyStops = std::ranges::all_of(
            trimmed, [](QChar c) { return c == QChar(kFullStop) || isTerminatorUnit(c.unicode()); });
        if (!trimmed.isEmpty() && !onlyStops)
            ranges.append({from, to});
    };

    qsizetype start = 0;              // where the current sentence begins
    qsizetype after = nextBoundary(); // end of the current character
    while (true) {
        const qsizetype following = after < size ? nextBoundary() : size; // end of the next one
        if (isSentenceEnd(text.sliced(start, after - start), text.sliced(after, following - after))) {
            // Terminators and closers right after the end belong to this sentence.
            qsizetype end = after;
            qsizetype endNext = following;
            while (end < size && isStopOrCloser(end, endNext)) {
                end = endNext;
                endNext = end < size ? nextBoundary() : size;
            }
            emitRange(start, end);
            start = end;
            if (end >= size)
                break;
            after = endNext;
            continue;
        }
        if (after >= size)
            break;
        after = following;
    }
    emitRange(start, size);
    return ranges;
}

QStringList splitSentences(QStringView text)
{
    QStringList sentences;
    const QList<SentenceRange> ranges = sentenceRanges(text);
    sentences.reserve(ranges.size());
    for (const SentenceRange &range : ranges)
        sentences.append(text.sliced(range.start, range.end - range.start).trimmed().toString());
    return sentences;
}

QString lastSentences(QStringView text, qsizetype count)
{
    const QList<SentenceRange> ranges = sentenceRanges(text);
    if (ranges.isEmpty())
        return {};
    const qsizetype first = std::max<qsizetype>(ranges.size() - std::max<qsizetype>(count, 1), 0);
    return text.sliced(ranges[first].start).trimmed().toString();
}

} // namespace daloro
