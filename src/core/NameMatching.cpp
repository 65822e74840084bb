#include "core/NameMatching.h"

#include "core/Graphemes.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace daloro {

namespace {

bool isNameSeparator(QChar c)
{
    return c == u',' || c == u'\u3001' || c == u'\uFF0C';
}

// Spaces and tabs: the Unicode space separators and the tab, never line breaks.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Brings text to the form in which two texts compare equal exactly when the search treats them as
// the same: canonical decomposition, full-width and half-width forms replaced by their ordinary
// forms, full Unicode case folding, decomposed again and put in canonical order. Accents stay:
// they become combining marks, and a hit may not end before a mark of the text (the search only
// matches whole user-perceived characters), so an accent is never matched away.
class Folder
{
public:
    Folder()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_nfd = icu::Normalizer2::getNFDInstance(status);
        status = U_ZERO_ERROR;
        m_nfkd = icu::Normalizer2::getNFKDInstance(status);
    }

    [[nodiscard]] bool isValid() const { return m_nfd != nullptr && m_nfkd != nullptr; }

    // Replaces `out` with the folded form of `text`. Canonical reordering never crosses a
    // user-perceived character, so folding a text character by character gives the same units as
    // folding it whole.
    void fold(QStringView text, std::vector<char32_t> &out) const
    {
        out.clear();
        m_classes.clear();
        for (qsizetype i = 0; i < text.size();) {
            char32_t cp = text[i].unicode();
            ++i;
            if (QChar::isHighSurrogate(cp) && i < text.size() && text[i].isLowSurrogate()) {
                cp = QChar::surrogateToUcs4(static_cast<char16_t>(cp), text[i].unicode());
                ++i;
            }
            if (cp < 0x80) {
                push(out, cp >= u'A' && cp <= u'Z' ? cp + (u'a' - u'A') : cp);
            } else if (isUnchanged(static_cast<UChar32>(cp))) {
                push(out, cp);
            } else {
                const icu::UnicodeString folded = foldCodePoint(static_cast<UChar32>(cp));
                for (int32_t k = 0; k < folded.length();) {
                    const UChar32 unit = folded.char32At(k);
                    push(out, static_cast<char32_t>(unit));
                    k += U16_LENGTH(unit);
                }
            }
        }
        reorder(out);
    }

private:
    void push(std::vector<char32_t> &out, char32_t unit) const
    {
        out.push_back(unit);
        m_classes.push_back(unit < 0x300 ? 0 : u_getCombiningClass(static_cast<UChar32>(unit)));
    }

    // Canonical order: within every run of combining marks, a stable sort by combining class.
    void reorder(std::vector<char32_t> &out) const
    {
        for (size_t runStart = 0; runStart < out.size();) {
            if (m_classes[runStart] == 0) {
                ++runStart;
                continue;
            }
            size_t runEnd = runStart;
            while (runEnd < out.size() && m_classes[runEnd] != 0)
                ++runEnd;
            // Insertion sort: runs are a few marks long.
            for (size_t j = runStart + 1; j < runEnd; ++j) {
                for (size_t k = j; k > runStart && m_classes[k - 1] > m_classes[k]; --k) {
                    std::swap(m_classes[k - 1], m_classes[k]);
                    std::swap(out[k - 1], out[k]);
                }
            }
            runStart = runEnd;
        }
    }

    // Most characters of running text in scripts without case (kanji, kana, hangul) come through
    // folding as they are; telling them apart first keeps the common case cheap.
    [[nodiscard]] bool isUnchanged(UChar32 cp) const
    {
        if (!m_nfd->isInert(cp) || u_hasBinaryProperty(cp, UCHAR_CHANGES_WHEN_CASEFOLDED))
            return false;
        const auto type = u_getIntPropertyValue(cp, UCHAR_DECOMPOSITION_TYPE);
        return type != U_DT_WIDE && type != U_DT_NARROW;
    }

    [[nodiscard]] icu::UnicodeString foldCodePoint(UChar32 cp) const
    {
        icu::UnicodeString decomposed;
        if (!m_nfd->getDecomposition(cp, decomposed))
            decomposed = icu::UnicodeString(cp);

        icu::UnicodeString widthFolded;
        for (int32_t k = 0; k < decomposed.length();) {
            const UChar32 c = decomposed.char32At(k);
            k += U16_LENGTH(c);
            const auto type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
            icu::UnicodeString ordinary;
            if ((type == U_DT_WIDE || type == U_DT_NARROW) && m_nfkd->getDecomposition(c, ordinary))
                widthFolded.append(ordinary);
            else
                widthFolded.append(c);
        }
        widthFolded.foldCase(U_FOLD_CASE_DEFAULT);
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString result = m_nfd->normalize(widthFolded, status);
        return U_SUCCESS(status) ? result : widthFolded;
    }

    const icu::Normalizer2 *m_nfd = nullptr;
    const icu::Normalizer2 *m_nfkd = nullptr;
    mutable std::vector<uint8_t> m_classes; // combining class of each unit being folded
};

} // namespace

QStringView trimmedBlanks(QStringView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

QStringList parseNameVariants(QStringView text)
{
    QStringList names;
    const auto takePiece = [&](qsizetype from, qsizetype to) {
        const QString piece = text.sliced(from, to - from).trimmed().toString();
        if (!piece.isEmpty())
            names.append(piece);
    };

    // Cut only at a separator that is a character of its own: a separator carrying a combining
    // mark is a different character.
    GraphemeCursor cursor(text);
    qsizetype pieceStart = 0;
    for (qsizetype start = 0, end = cursor.next(); end != -1; start = end, end = cursor.next()) {
        if (end - start == 1 && isNameSeparator(text[start])) {
            takePiece(pieceStart, start);
            pieceStart = end;
        }
    }
    takePiece(pieceStart, text.size());
    return names;
}

bool textMentionsName(QStringView text, QStringView name)
{
    if (name.isEmpty() || text.isEmpty())
        return false;

    const Folder folder;
    if (!folder.isValid())
        return false;
    std::vector<char32_t> pattern;
    folder.fold(name, pattern);
    const size_t m = pattern.size();
    if (m == 0)
        return false;

    // Knuth-Morris-Pratt: one pass over the text whatever the name looks like.
    std::vector<size_t> fallback(m, 0);
    for (size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && pattern[i] != pattern[k])
            k = fallback[k - 1];
        if (pattern[i] == pattern[k])
            ++k;
        fallback[i] = k;
    }

    // The text is folded one user-perceived character at a time and fed to the matcher, so memory
    // stays bounded by the name whatever the length of the text. A hit counts only when it starts
    // at the first folded unit of a character and ends with the last unit of one: part of a
    // character (a letter without its accent, half of a folded "ß") is not an occurrence.
    struct CharacterStart
    {
        size_t unit;        // index of its first folded unit
        bool blockedBefore; // the character before it is an ASCII letter
    };
    std::deque<CharacterStart> starts; // the characters starting among the last m units
    std::vector<char32_t> units;
    size_t fed = 0;
    size_t matched = 0;
    bool previousIsAsciiLetter = false;

    GraphemeCursor cursor(text);
    qsizetype start = 0;
    qsizetype end = cursor.next();
    while (end != -1) {
        // One character of look-ahead, for the neighbour after a hit.
        const qsizetype nextEnd = cursor.next();
        if (const char16_t c = text[start].unicode(); end - start == 1 && c < 0x80)
            units.assign(1, c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c); // the common case, cheaply
        else
            folder.fold(text.sliced(start, end - start), units);
        while (!starts.empty() && starts.front().unit + m < fed)
            starts.pop_front();
        starts.push_back({fed, previousIsAsciiLetter});

        for (size_t k = 0; k < units.size(); ++k) {
            const char32_t unit = units[k];
            ++fed;
            while (matched > 0 && unit != pattern[matched])
                matched = fallback[matched - 1];
            if (unit == pattern[matched])
                ++matched;
            if (matched < m)
                continue;

            const size_t hitStart = fed - m;
            while (!starts.empty() && starts.front().unit < hitStart)
                starts.pop_front();
            const bool whole = k + 1 == units.size() && !starts.empty() && starts.front().unit == hitStart;
            if (!whole) {
                matched = fallback[m - 1];
                continue;
            }
            // The neighbours are whole characters: an ASCII letter followed by a combining accent
            // is an accented letter, which does not block.
            const bool blockedAfter = nextEnd == end + 1 && isAsciiLetter(text[end]);
            if (!starts.front().blockedBefore && !blockedAfter)
                return true;
            // Go on after this occurrence: occurrences overlapping it are not looked at.
            matched = 0;
        }

        previousIsAsciiLetter = end - start == 1 && isAsciiLetter(text[start]);
        start = end;
        end = nextEnd;
    }
    return false;
}

} // namespace daloro
