#include "core/TextFold.h"

#include "core/Graphemes.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace daloro {

namespace {

bool isDropped(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
}

// The slow, exact fold of one character: decompose (compatibility), case-fold, decompose again
// (a case-folded letter may decompose further) and drop marks.
void foldSlow(char32_t c, std::u16string &out)
{
    const QString decomposed = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KD);
    const QString folded = decomposed.toCaseFolded().normalized(QString::NormalizationForm_KD);
    for (qsizetype i = 0; i < folded.size(); ++i) {
        char32_t u = folded.at(i).unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < folded.size() && folded.at(i + 1).isLowSurrogate()) {
            u = QChar::surrogateToUcs4(char16_t(u), folded.at(i + 1).unicode());
            ++i;
        }
        if (isDropped(u))
            continue;
        if (QChar::requiresSurrogates(u)) {
            out.push_back(QChar::highSurrogate(u));
            out.push_back(QChar::lowSurrogate(u));
        } else {
            out.push_back(char16_t(u));
        }
    }
}

// Whether `c` folds to itself without asking the normaliser: no decomposition, no case folding,
// not a mark. True for nearly every character; the table asks the slow path for the others only.
bool foldsToItself(char32_t c)
{
    return QChar::decompositionTag(c) == QChar::NoDecomposition && QChar::toCaseFolded(c) == c &&
           !isDropped(c);
}

// The fold of every character of the Basic Multilingual Plane: `entry` holds the folded unit
// itself (length 1), or an offset into `pool` with the length in the high bits.
class FoldTable
{
public:
    FoldTable()
    {
        std::u16string folded;
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (QChar::isSurrogate(c) || foldsToItself(c)) {
                m_entry[c] = (1u << 24) | c;
                continue;
            }
            folded.clear();
            foldSlow(c, folded);
            if (c >= 0x80)
                m_changed.push_back(char16_t(c));
            if (folded.size() == 1) {
                m_entry[c] = (1u << 24) | folded.front();
            } else {
                m_entry[c] = (quint32(folded.size()) << 24) | quint32(m_pool.size());
                m_pool.insert(m_pool.end(), folded.begin(), folded.end());
            }
        }
    }

    // For c in the Basic Multilingual Plane: whether it folds to itself, and its fold's length.
    [[nodiscard]] bool isSelf(char32_t c) const { return m_entry[c] == ((1u << 24) | c); }
    // The characters of the Basic Multilingual Plane beyond ASCII that may fold to something else
    // (a few thousand), in order.
    [[nodiscard]] const std::vector<char16_t> &changed() const { return m_changed; }
    [[nodiscard]] quint32 length(char32_t c) const { return m_entry[c] >> 24; }
    // Whether some code unit of c's fold (c in the Basic Multilingual Plane) is one `wanted` holds.
    template<typename Wanted> [[nodiscard]] bool foldHasAny(char32_t c, const Wanted &wanted) const
    {
        const quint32 entry = m_entry[c];
        const quint32 length = entry >> 24;
        if (length == 1)
            return wanted(char16_t(entry & 0xffff));
        const char16_t *units = m_pool.data() + (entry & 0xffffff);
        return std::any_of(units, units + length, wanted);
    }

    void append(char32_t c, std::u16string &out) const
    {
        if (c >= 0x10000) {
            if (foldsToItself(c)) {
                out.push_back(QChar::highSurrogate(c));
                out.push_back(QChar::lowSurrogate(c));
            } else {
                foldSlow(c, out);
            }
            return;
        }
        const quint32 entry = m_entry[c];
        const quint32 length = entry >> 24;
        if (length == 1)
            out.push_back(char16_t(entry & 0xffff));
        else if (length > 1)
            out.append(m_pool.data() + (entry & 0xffffff), length);
    }

private:
    std::array<quint32, 0x10000> m_entry{};
    std::vector<char16_t> m_pool;
    std::vector<char16_t> m_changed;
};

const FoldTable &table()
{
    static const auto instance = std::make_unique<FoldTable>();
    return *instance;
}

void foldInto(QStringView text, std::u16string &out, const FoldTable &t)
{
    out.clear();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            out.push_back(char16_t(c >= u'A' && c <= u'Z' ? c + 32 : c));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        }
        t.append(c, out);
    }
}

using Byte = unsigned char;

constexpr Byte lowerAscii(Byte b)
{
    return b >= 'A' && b <= 'Z' ? Byte(b + 32) : b;
}

// Decodes the character at `p` and steps past it; false (and `p` unmoved) for a sequence cut by
// `end`. The bytes are trusted to be UTF-8: other bytes decode to something, never past `end`.
inline bool decodeUtf8(const Byte *&p, const Byte *end, char32_t &c)
{
    const Byte b = *p;
    if (b < 0x80) {
        c = b;
        ++p;
        return true;
    }
    int more;
    if (b >= 0xf0) {
        c = b & 0x07;
        more = 3;
    } else if (b >= 0xe0) {
        c = b & 0x0f;
        more = 2;
    } else {
        c = b & 0x1f;
        more = 1;
    }
    if (end - p <= more)
        return false;
    for (int k = 1; k <= more; ++k)
        c = (c << 6) | (p[k] & 0x3f);
    p += more + 1;
    return true;
}

void foldUtf8Into(std::string_view text, std::u16string &out, const FoldTable &t)
{
    out.clear();
    out.reserve(text.size());
    const auto *p = reinterpret_cast<const Byte *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        const Byte b = *p;
        if (b < 0x80) {
            out.push_back(lowerAscii(b));
            ++p;
            continue;
        }
        // Valid UTF-8 is promised; a cut sequence at the end is dropped rather than read past.
        char32_t c;
        if (!decodeUtf8(p, end, c))
            break;
        t.append(c, out);
    }
}

// Whether c's fold has at least one code unit. Unsure answers (characters beyond the Basic
// Multilingual Plane that fold to something else) are "no": the pre-filter's windows then reach
// further, never less far.
bool foldsToSomething(char32_t c, const FoldTable &t)
{
    if (c < 0x80)
        return true;
    if (c < 0x10000)
        return t.length(c) > 0;
    return foldsToItself(c);
}

std::u16string folded(QStringView text)
{
    std::u16string out;
    foldInto(text, out, table());
    return out;
}

} // namespace

// What mayBeInUtf8() needs of one needle: the needle as UTF-8 (searched for in the bytes, ASCII
// compared without case), and which characters of the Basic Multilingual Plane could take part in
// a match while folding to something other than themselves.
struct TextFold::Prefilter
{
    // False for a needle with a lone surrogate (it has no UTF-8): every text is "maybe".
    bool usable = false;
    std::string needle;
    std::vector<quint64> involved = std::vector<quint64>(0x10000 / 64);

    Prefilter(const std::u16string &folded, const FoldTable &t)
    {
        const QString q(reinterpret_cast<const QChar *>(folded.data()), qsizetype(folded.size()));
        for (qsizetype i = 0; i < q.size(); ++i) {
            if (q.at(i).isHighSurrogate() && i + 1 < q.size() && q.at(i + 1).isLowSurrogate())
                ++i;
            else if (q.at(i).isSurrogate())
                return;
        }
        const QByteArray utf8 = q.toUtf8();
        needle.assign(utf8.constData(), std::size_t(utf8.size()));

        std::vector<bool> inNeedle(0x10000);
        for (const char16_t u : folded)
            inNeedle[u] = true;
        const auto wanted = [&](char16_t u) { return bool(inNeedle[u]); };
        for (const char32_t c : t.changed()) {
            if (!t.isSelf(c) && (t.length(c) == 0 || t.foldHasAny(c, wanted)))
                involved[c / 64] |= quint64(1) << (c % 64);
        }
        usable = true;
    }

    // Whether c, a character that is not ASCII, folds to something else that is empty or shares a
    // code unit with the needle. Beyond the Basic Multilingual Plane every character that does not
    // fold to itself counts (they are rare in speech).
    [[nodiscard]] bool isInvolved(char32_t c) const
    {
        if (c < 0x10000)
            return (involved[c / 64] >> (c % 64)) & 1;
        return !foldsToItself(c);
    }

    // The needle in the bytes as they are, ASCII letters compared without case.
    [[nodiscard]] bool findRaw(std::string_view text) const
    {
        const std::size_t m = needle.size();
        const std::size_t n = text.size();
        if (m > n)
            return false;
        const auto *t = reinterpret_cast<const Byte *>(text.data());
        const auto *want = reinterpret_cast<const Byte *>(needle.data());
        const auto matchesAt = [&](std::size_t i) {
            for (std::size_t j = 0; j < m; ++j) {
                if (lowerAscii(t[i + j]) != want[j])
                    return false;
            }
            return true;
        };
        std::size_t i = 0;
#if defined(__SSE2__)
        // Sixteen places at a time are tested on the needle's first and last bytes, and only
        // where both agree on the whole needle. An ASCII letter is compared with the case bit
        // set (some other bytes then pass too, and fail the whole comparison).
        const auto letterBit = [](Byte b) { return char(b >= 'a' && b <= 'z' ? 0x20 : 0); };
        const __m128i first = _mm_set1_epi8(char(want[0]));
        const __m128i last = _mm_set1_epi8(char(want[m - 1]));
        const __m128i firstBit = _mm_set1_epi8(letterBit(want[0]));
        const __m128i lastBit = _mm_set1_epi8(letterBit(want[m - 1]));
        for (; i + m - 1 + 16 <= n; i += 16) {
            const __m128i a =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i)), firstBit);
            const __m128i b =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i + m - 1)), lastBit);
            auto candidates =
                unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (candidates != 0) {
                if (matchesAt(i + std::size_t(std::countr_zero(candidates))))
                    return true;
                candidates &= candidates - 1;
            }
        }
#endif
        for (; i + m <= n; ++i) {
            if (matchesAt(i))
                return true;
        }
        return false;
    }
};

TextFold::TextFold(QStringView needle)
    : m_needle(folded(needle))
{
    m_ascii = std::all_of(m_needle.cbegin(), m_needle.cend(), [](char16_t c) { return c < 0x80; });
    if (m_ascii)
        m_asciiNeedle.assign(m_needle.cbegin(), m_needle.cend());
}

QString TextFold::fold(QStringView text)
{
    const std::u16string out = folded(text);
    return QString(reinterpret_cast<const QChar *>(out.data()), qsizetype(out.size()));
}

bool TextFold::search() const
{
    return QStringView(m_scratch).contains(QStringView(m_needle));
}

bool TextFold::isIn(QStringView text) const
{
    if (m_needle.empty())
        return true;
    foldInto(text, m_scratch, table());
    return search();
}

QList<TextFold::Hit> TextFold::hits(QStringView text) const
{
    QList<Hit> found;
    if (m_needle.empty() || text.isEmpty())
        return found;
    // The fold, with the character of the text each folded unit came from.
    const FoldTable &t = table();
    m_scratch.clear();
    std::vector<qsizetype> from;
    std::vector<qsizetype> to;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        qsizetype length = 0;
        const char32_t c = codePointAt(text, i, &length);
        if (c < 0x80)
            m_scratch.push_back(char16_t(c >= u'A' && c <= u'Z' ? c + 32 : c));
        else
            t.append(c, m_scratch);
        from.resize(m_scratch.size(), i);
        to.resize(m_scratch.size(), i + length);
        i += length;
    }
    const QStringView haystack(m_scratch);
    const QStringView needle(m_needle);
    qsizetype at = 0;
    while ((at = haystack.indexOf(needle, at)) >= 0) {
        const qsizetype end = at + needle.size();
        found.append({from[std::size_t(at)], to[std::size_t(end - 1)] - from[std::size_t(at)]});
        at = end;
    }
    if (found.isEmpty())
        return found;

    // Widened to whole characters in one walk over the text, then joined where they meet.
    GraphemeCursor cursor(text);
    qsizetype clusterStart = 0;
    qsizetype clusterEnd = cursor.next();
    QList<Hit> whole;
    for (const Hit &hit : std::as_const(found)) {
        while (clusterEnd >= 0 && clusterEnd <= hit.start) {
            clusterStart = clusterEnd;
            clusterEnd = cursor.next();
        }
        const qsizetype start = clusterStart;
        const qsizetype stop = hit.start + hit.length;
        while (clusterEnd >= 0 && clusterEnd < stop) {
            clusterStart = clusterEnd;
            clusterEnd = cursor.next();
        }
        const qsizetype end = clusterEnd >= 0 ? clusterEnd : n;
        if (!whole.isEmpty() && whole.last().start + whole.last().length > start)
            whole.last().length = end - whole.last().start;
        else
            whole.append({start, end - start});
    }
    return whole;
}

bool TextFold::isInUtf8(std::string_view text) const
{
    if (m_needle.empty())
        return true;
    // An ASCII text folds to itself in lower case: compared byte by byte, without a buffer.
    if (m_ascii && std::all_of(text.cbegin(), text.cend(), [](char c) { return (unsigned char)c < 0x80; })) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        return std::search(text.cbegin(), text.cend(), m_asciiNeedle.cbegin(), m_asciiNeedle.cend(),
                           [&](char a, char b) { return lower(a) == b; }) != text.cend();
    }
    foldUtf8Into(text, m_scratch, table());
    return search();
}

const TextFold::Prefilter &TextFold::prefilter() const
{
    if (!m_prefilter)
        m_prefilter = std::make_shared<const Prefilter>(m_needle, table());
    return *m_prefilter;
}

// Why it is enough: take a match in the fold of some piece of the text, and the shortest run of
// characters whose folds cover it. Every character of the run folds to something that overlaps
// the match (a mark between two letters folds to nothing and is in the run too). If each one is
// ASCII or folds to itself, the run's bytes are the needle's bytes, ASCII case aside: findRaw()
// sees them. Otherwise some character of the run folds to something else, and that is empty or
// holds a code unit of the needle: it is "involved". The run holds at most as many characters
// with a non-empty fold as the needle has code units, so it lies inside the window reaching that
// many such characters to either side of the involved one, and the window's fold holds the match.
bool TextFold::mayBeInUtf8(std::string_view text) const
{
    if (m_needle.empty())
        return true;
    const Prefilter &f = prefilter();
    if (!f.usable || f.findRaw(text))
        return true;

    const FoldTable &t = table();
    const std::size_t reach = m_needle.size();
    const auto *begin = reinterpret_cast<const Byte *>(text.data());
    const auto *end = begin + text.size();
    // The first character before `at` from which `reach` characters with a non-empty fold lead to it.
    const auto back = [&](const Byte *at) {
        std::size_t count = 0;
        while (count < reach && at > begin) {
            do
                --at;
            while (at > begin && (*at & 0xc0) == 0x80);
            const Byte *p = at;
            char32_t c;
            if (decodeUtf8(p, end, c) && foldsToSomething(c, t))
                ++count;
        }
        return at;
    };
    // The end of `reach` characters with a non-empty fold from `at` on.
    const auto forward = [&](const Byte *at) {
        std::size_t count = 0;
        while (count < reach && at < end) {
            char32_t c;
            if (!decodeUtf8(at, end, c))
                return end;
            if (foldsToSomething(c, t))
                ++count;
        }
        return at;
    };
    const auto searchIn = [&](const Byte *from, const Byte *to) {
        foldUtf8Into(std::string_view(reinterpret_cast<const char *>(from), std::size_t(to - from)),
                     m_scratch, t);
        // A window is a few dozen units: a plain search beats a set-up for long texts.
        return std::u16string_view(m_scratch).find(m_needle) != std::u16string_view::npos;
    };
    // Whether the character at `at` (beyond ASCII, with `left` bytes from it to the end) lies in a
    // block of 64 code points none of which is involved: told from its first two bytes.
    const auto inQuietBlock = [&f](const Byte *at, std::ptrdiff_t left) {
        const Byte b = *at;
        if (b >= 0xe0 && b < 0xf0 && left >= 3)
            return f.involved[std::size_t((b & 0x0f) << 6 | (at[1] & 0x3f))] == 0;
        if (b >= 0xc0 && b < 0xe0 && left >= 2)
            return f.involved[std::size_t(b & 0x1f)] == 0;
        return false;
    };

    // Windows that meet are searched as one.
    const Byte *windowBegin = nullptr;
    const Byte *windowEnd = nullptr;
    const Byte *p = begin;
    while (p < end) {
        // ASCII is never involved: passed over sixteen bytes at a time where it can.
#if defined(__SSE2__)
        while (end - p >= 16) {
            const auto high =
                unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))));
            if (high != 0) {
                p += std::countr_zero(high);
                break;
            }
            p += 16;
        }
#endif
        if (p == end)
            break;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        // A run of characters beyond ASCII (Japanese, say), taken here one after the other; most
        // are passed over on their first two bytes.
        while (p < end && *p >= 0x80) {
            if (inQuietBlock(p, end - p)) {
                p += *p >= 0xe0 ? 3 : 2;
                continue;
            }
            const Byte *at = p;
            char32_t c;
            if (!decodeUtf8(p, end, c)) {
                p = end;
                break;
            }
            if (!f.isInvolved(c))
                continue;
            const Byte *from = back(at);
            const Byte *to = forward(p);
            if (windowEnd && from <= windowEnd) {
                windowEnd = to;
                continue;
            }
            if (windowEnd && searchIn(windowBegin, windowEnd))
                return true;
            windowBegin = from;
            windowEnd = to;
        }
    }
    return windowEnd && searchIn(windowBegin, windowEnd);
}

} // namespace daloro
