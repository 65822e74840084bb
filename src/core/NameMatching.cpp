#include "core/NameMatching.h"

#include "core/Graphemes.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace daloro {

namespace {

bool isNameSeparator(QChar c)
{
    return c == u',' || c == u'\u3001' || c == u'\uFF0C';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A text brought to the form in which two texts compare equal exactly when the search should treat
// them as the same: canonical decomposition, full-width and half-width forms replaced by their
// ordinary forms, full Unicode case folding, decomposed again and put in canonical order. Accents
// stay: they become combining marks, which the boundary test keeps from being matched away.
//
// Every folded code point remembers where in the original text the code point it came from
// starts, so that a hit can be mapped back to the original characters.
struct FoldedText
{
    std::vector<char32_t> units;
    std::vector<qsizetype> source; // UTF-16 index of the original code point
    std::vector<bool> first;       // the first folded code point of its original code point
};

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

    [[nodiscard]] FoldedText fold(QStringView text) const
    {
        FoldedText out;
        out.units.reserve(static_cast<size_t>(text.size()));
        out.source.reserve(static_cast<size_t>(text.size()));
        out.first.reserve(static_cast<size_t>(text.size()));
        std::vector<uint8_t> combiningClass;
        combiningClass.reserve(static_cast<size_t>(text.size()));

        const auto push = [&](char32_t unit, qsizetype source, bool first) {
            out.units.push_back(unit);
            out.source.push_back(source);
            out.first.push_back(first);
            combiningClass.push_back(unit < 0x80 ? 0 : u_getCombiningClass(static_cast<UChar32>(unit)));
        };

        for (qsizetype i = 0; i < text.size();) {
            const qsizetype start = i;
            char32_t cp = text[i].unicode();
            ++i;
            if (QChar::isHighSurrogate(cp) && i < text.size() && text[i].isLowSurrogate()) {
                cp = QChar::surrogateToUcs4(static_cast<char16_t>(cp), text[i].unicode());
                ++i;
            }
            if (cp < 0x80) {
                push(cp >= u'A' && cp <= u'Z' ? cp + (u'a' - u'A') : cp, start, true);
                continue;
            }
            if (isUnchanged(static_cast<UChar32>(cp))) {
                push(cp, start, true);
                continue;
            }
            bool first = true;
            const icu::UnicodeString folded = foldCodePoint(static_cast<UChar32>(cp));
            for (int32_t k = 0; k < folded.length();) {
                const UChar32 unit = folded.char32At(k);
                push(static_cast<char32_t>(unit), start, first);
                first = false;
                k += U16_LENGTH(unit);
            }
        }

        // Canonical order: within every run of combining marks, a stable sort by combining class.
        // Marks of one base character come from the same or neighbouring original code points, so
        // this never moves a unit across a character boundary.
        for (size_t runStart = 0; runStart < out.units.size();) {
            if (combiningClass[runStart] == 0) {
                ++runStart;
                continue;
            }
            size_t runEnd = runStart;
            while (runEnd < out.units.size() && combiningClass[runEnd] != 0)
                ++runEnd;
            // Insertion sort: runs are a few marks long.
            for (size_t j = runStart + 1; j < runEnd; ++j) {
                for (size_t k = j; k > runStart && combiningClass[k - 1] > combiningClass[k]; --k) {
                    std::swap(combiningClass[k - 1], combiningClass[k]);
                    std::swap(out.units[k - 1], out.units[k]);
                    std::swap(out.source[k - 1], out.source[k]);
                    const bool tmp = out.first[k - 1];
                    out.first[k - 1] = out.first[k];
                    out.first[k] = tmp;
                }
            }
            runStart = runEnd;
        }
        return out;
    }

private:
    [[nodiscard]] icu::UnicodeString decompose(const icu::UnicodeString &text) const
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString result = m_nfd->normalize(text, status);
        return U_SUCCESS(status) ? result : text;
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
        return decompose(widthFolded);
    }

    const icu::Normalizer2 *m_nfd = nullptr;
    const icu::Normalizer2 *m_nfkd = nullptr;
};

// The first entry of a folded text's unit `at` maps to a character boundary of the original text:
// a hit may start or end there. The end of the folded text always is one.
bool isCut(const FoldedText &folded, const std::vector<bool> &boundaries, size_t at)
{
    if (at == folded.units.size())
        return true;
    return folded.first[at] && boundaries[static_cast<size_t>(folded.source[at])];
}

} // namespace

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
    const std::vector<bool> boundaries = graphemeBoundaries(text);
    qsizetype pieceStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNameSeparator(text[i]) && boundaries[static_cast<size_t>(i)] &&
            boundaries[static_cast<size_t>(i) + 1]) {
            takePiece(pieceStart, i);
            pieceStart = i + 1;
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
    const std::vector<char32_t> pattern = folder.fold(name).units;
    const FoldedText folded = folder.fold(text);
    const std::vector<bool> boundaries = graphemeBoundaries(text);
    const size_t m = pattern.size();
    if (m == 0 || m > folded.units.size())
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

    const auto textIndex = [&](size_t unit) {
        return unit == folded.units.size() ? text.size() : folded.source[unit];
    };

    size_t matched = 0;
    for (size_t i = 0; i < folded.units.size(); ++i) {
        while (matched > 0 && folded.units[i] != pattern[matched])
            matched = fallback[matched - 1];
        if (folded.units[i] == pattern[matched])
            ++matched;
        if (matched < m)
            continue;

        const size_t start = i + 1 - m;
        const size_t end = i + 1;
        if (!isCut(folded, boundaries, start) || !isCut(folded, boundaries, end)) {
            // Part of a character (a letter without its accent, one half of a folded "ß"): not an
            // occurrence, and later occurrences may overlap it.
            matched = fallback[m - 1];
            continue;
        }

        // The neighbours are whole characters: an ASCII letter followed by a combining accent is
        // an accented letter, which does not block.
        const qsizetype before = textIndex(start);
        const qsizetype after = textIndex(end);
        const bool blockedBefore =
            before > 0 && isAsciiLetter(text[before - 1]) && boundaries[static_cast<size_t>(before) - 1];
        const bool blockedAfter =
            after < text.size() && isAsciiLetter(text[after]) && boundaries[static_cast<size_t>(after) + 1];
        if (!blockedBefore && !blockedAfter)
            return true;
        // Go on after this occurrence: occurrences overlapping it are not looked at.
        matched = 0;
    }
    return false;
}

} // namespace daloro
