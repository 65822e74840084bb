#include "core/TextFold.h"

#include "core/Graphemes.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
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

namespace {

// How often an ASCII byte turns up in meeting files (English and Spanish speech in JSON), roughly
// per thousand bytes: the rarest pair of the needle is the one looked for first.
int asciiFrequency(Byte b)
{
    static constexpr std::string_view kLetters = "etaoinsrhldcumfpgwybvkxjqz";
    static constexpr int kLetterFrequency[] = {120, 90, 85, 80, 70, 70, 63, 60, 50, 40, 40, 30, 30,
                                               25,  20, 20, 20, 20, 20, 15, 10, 8,  2,  2,  1,  1};
    if (const std::size_t at = kLetters.find(char(b)); at != std::string_view::npos)
        return kLetterFrequency[at];
    if (b == ' ' || b == '"')
        return 150;
    // Digits and the punctuation of timestamps and of JSON are on every line of a meeting file.
    if ((b >= '0' && b <= '9') || b == ':' || b == ',' || b == '-' || b == '.')
        return 60;
    return 5;
}

// A set of code points of the Basic Multilingual Plane, by blocks of 64.
using CodePointSet = std::vector<quint64>;

} // namespace

// The rarest pair of ASCII units side by side in a needle, with what could stand for them in a
// text (see Prefilter). Not nested in Prefilter: to clang, a nested class with default member
// initialisers is not default-constructible until the enclosing class is complete, which
// optional::emplace() within it needs.
struct TextFold::PrefilterPair
{
    // The two folded units, lower-case ASCII.
    Byte first = 0;
    Byte second = 0;
    // Where the pair starts in `needle`, in bytes (every place: a pair may repeat).
    std::vector<std::size_t> at;
    // The characters beyond ASCII whose fold is empty or holds one of the pair's units.
    CodePointSet involved = CodePointSet(0x10000 / 64);
    // The first bytes of UTF-8 sequences that may start an involved character (every one of
    // four bytes or more), as a set of bytes and as two tables of sixteen to look bytes up
    // by their halves: a byte is in the set when the entry of its low half and the entry of
    // its high half share a bit (bit 0 for 0xc_, 1 for 0xd_, 2 for 0xe_, 3 for 0xf_).
    std::array<bool, 256> leads{};
    alignas(16) std::array<Byte, 16> leadsByLow{};
    alignas(16) std::array<Byte, 16> leadsByHigh{};
};

// What mayBeInUtf8() needs of one needle: the needle as UTF-8 (searched for in the bytes, ASCII
// compared without case), and which characters of the Basic Multilingual Plane could take part in
// a match while folding to something other than themselves. For a needle with two ASCII units side
// by side, the rarest such pair too, and the characters that could stand for one of them.
struct TextFold::Prefilter
{
    // False for a needle with a lone surrogate (it has no UTF-8): every text is "maybe".
    bool usable = false;
    std::string needle;
    CodePointSet involved = CodePointSet(0x10000 / 64);

    using Pair = PrefilterPair;
    std::optional<Pair> pair;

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

        // The rarest pair of ASCII units side by side, if any.
        int best = 0;
        for (std::size_t k = 0; k + 1 < folded.size(); ++k) {
            if (folded[k] >= 0x80 || folded[k + 1] >= 0x80)
                continue;
            const auto a = Byte(folded[k]);
            const auto b = Byte(folded[k + 1]);
            const int frequency = asciiFrequency(a) * asciiFrequency(b);
            if (!pair || frequency < best) {
                best = frequency;
                pair.emplace();
                pair->first = a;
                pair->second = b;
            }
        }
        if (!pair)
            return;
        // ASCII bytes stand only for themselves in UTF-8: the pair's places are where its bytes are.
        const char bytes[] = {char(pair->first), char(pair->second)};
        for (std::size_t at = needle.find(bytes, 0, 2); at != std::string::npos;
             at = needle.find(bytes, at + 1, 2))
            pair->at.push_back(at);
        const auto ofPair = [this](char16_t u) { return u == pair->first || u == pair->second; };
        for (const char32_t c : t.changed()) {
            if (!t.isSelf(c) && (t.length(c) == 0 || t.foldHasAny(c, ofPair)))
                pair->involved[c / 64] |= quint64(1) << (c % 64);
        }
        for (unsigned b = 0xc0; b <= 0xff; ++b) {
            bool lead = true;
            if (b < 0xe0) {
                lead = pair->involved[b & 0x1f] != 0;
            } else if (b < 0xf0) {
                const auto block = pair->involved.cbegin() + std::ptrdiff_t((b & 0x0f) << 6);
                lead = std::any_of(block, block + 64, [](quint64 bits) { return bits != 0; });
            }
            if (!lead)
                continue;
            pair->leads[b] = true;
            pair->leadsByLow[b & 0x0f] |= Byte(1u << ((b >> 4) - 0xc));
        }
        for (unsigned high = 0xc; high <= 0xf; ++high)
            pair->leadsByHigh[high] = Byte(1u << (high - 0xc));
    }

    // Whether the needle's bytes are at `at` in `text` (`at` plus the needle's size within it),
    // ASCII letters compared without case.
    [[nodiscard]] bool rawAt(const Byte *text, std::size_t at) const
    {
        const auto *want = reinterpret_cast<const Byte *>(needle.data());
        for (std::size_t j = 0; j < needle.size(); ++j) {
            if (lowerAscii(text[at + j]) != want[j])
                return false;
        }
        return true;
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
        std::size_t i = 0;
#if defined(__SSE2__)
        // Sixteen places at a time are tested on the needle's first and last bytes, and only
        // where both agree on the whole needle. An ASCII letter is compared with the case bit
        // set (some other bytes then pass too, and fail the whole comparison).
        const __m128i first = _mm_set1_epi8(char(want[0]));
        const __m128i last = _mm_set1_epi8(char(want[m - 1]));
        const __m128i firstBit = _mm_set1_epi8(caseBit(want[0]));
        const __m128i lastBit = _mm_set1_epi8(caseBit(want[m - 1]));
        for (; i + m - 1 + 16 <= n; i += 16) {
            const __m128i a =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i)), firstBit);
            const __m128i b =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i + m - 1)), lastBit);
            auto candidates =
                unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (candidates != 0) {
                if (rawAt(t, i + std::size_t(std::countr_zero(candidates))))
                    return true;
                candidates &= candidates - 1;
            }
        }
#endif
        for (; i + m <= n; ++i) {
            if (rawAt(t, i))
                return true;
        }
        return false;
    }

    // The bit that makes a lower-case ASCII letter of its capital, none for other bytes.
    static char caseBit(Byte b)
    {
        return char(b >= 'a' && b <= 'z' ? 0x20 : 0);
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

namespace {

// The windows of a text that the quick test folds and searches: each reaches `reach` characters
// with a non-empty fold to either side of what opened it; windows that meet are searched as one.
// Windows are added in the order of the text.
class FoldWindows
{
public:
    FoldWindows(std::string_view text, const std::u16string &needle, std::u16string &scratch,
                const FoldTable &t)
        : m_begin(reinterpret_cast<const Byte *>(text.data()))
        , m_end(m_begin + text.size())
        , m_needle(needle)
        , m_scratch(scratch)
        , m_table(t)
    {}

    [[nodiscard]] const Byte *begin() const { return m_begin; }
    [[nodiscard]] const Byte *end() const { return m_end; }

    // The first character before `at` from which `reach` characters with a non-empty fold lead to it.
    [[nodiscard]] const Byte *back(const Byte *at) const
    {
        std::size_t count = 0;
        while (count < m_needle.size() && at > m_begin) {
            do
                --at;
            while (at > m_begin && (*at & 0xc0) == 0x80);
            const Byte *p = at;
            char32_t c;
            if (decodeUtf8(p, m_end, c) && foldsToSomething(c, m_table))
                ++count;
        }
        return at;
    }

    // The end of `reach` characters with a non-empty fold from `at` on.
    [[nodiscard]] const Byte *forward(const Byte *at) const
    {
        std::size_t count = 0;
        while (count < m_needle.size() && at < m_end) {
            char32_t c;
            if (!decodeUtf8(at, m_end, c))
                return m_end;
            if (foldsToSomething(c, m_table))
                ++count;
        }
        return at;
    }

    // Adds the window around the characters [from, to); true when a window completed by it holds
    // the needle.
    [[nodiscard]] bool add(const Byte *from, const Byte *to)
    {
        const Byte *windowFrom = back(from);
        const Byte *windowTo = forward(to);
        if (m_windowEnd && windowFrom <= m_windowEnd) {
            m_windowEnd = std::max(m_windowEnd, windowTo);
            return false;
        }
        const bool found = m_windowEnd && search();
        m_windowBegin = windowFrom;
        m_windowEnd = windowTo;
        return found;
    }

    // Whether the last window holds the needle; no window is left open after it.
    [[nodiscard]] bool finish()
    {
        const bool found = m_windowEnd && search();
        m_windowBegin = m_windowEnd = nullptr;
        return found;
    }

private:
    [[nodiscard]] bool search() const
    {
        foldUtf8Into(std::string_view(reinterpret_cast<const char *>(m_windowBegin),
                                      std::size_t(m_windowEnd - m_windowBegin)),
                     m_scratch, m_table);
        // A window is a few dozen units: a plain search beats a set-up for long texts.
        return std::u16string_view(m_scratch).find(m_needle) != std::u16string_view::npos;
    }

    const Byte *m_begin;
    const Byte *m_end;
    const std::u16string &m_needle;
    std::u16string &m_scratch;
    const FoldTable &m_table;
    const Byte *m_windowBegin = nullptr;
    const Byte *m_windowEnd = nullptr;
};

// Opens a window around every character beyond ASCII that `involved` holds (beyond the Basic
// Multilingual Plane: every one that does not fold to itself); true when one holds the needle.
bool searchAroundInvolved(FoldWindows &windows, const CodePointSet &involved)
{
    const Byte *p = windows.begin();
    const Byte *const end = windows.end();
    // Whether the character at `at` (beyond ASCII, with `left` bytes from it to the end) lies in a
    // block of 64 code points none of which is involved: told from its first two bytes.
    const auto inQuietBlock = [&involved](const Byte *at, std::ptrdiff_t left) {
        const Byte b = *at;
        if (b >= 0xe0 && b < 0xf0 && left >= 3)
            return involved[std::size_t((b & 0x0f) << 6 | (at[1] & 0x3f))] == 0;
        if (b >= 0xc0 && b < 0xe0 && left >= 2)
            return involved[std::size_t(b & 0x1f)] == 0;
        return false;
    };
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
            if (!decodeUtf8(p, end, c))
                return windows.finish();
            const bool isInvolved =
                c < 0x10000 ? bool((involved[c / 64] >> (c % 64)) & 1) : !foldsToItself(c);
            if (isInvolved && windows.add(at, p))
                return true;
        }
    }
    return windows.finish();
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define DALORO_FOLD_AVX2 1

// The pair's places and the first bytes of `leads` (by their halves, as Prefilter::Pair keeps
// them) in [0, n), 32 bytes at a time and in the order of the text: `onLead(j)` and `onPair(j)`
// for each, until one returns true. Returns where it stopped: the end of the last whole block (the
// caller takes the rest), or n when one returned true.
template<typename OnLead, typename OnPair>
__attribute__((target("avx2"))) std::size_t
scanPairAndLeads(const Byte *t, std::size_t n, Byte first, Byte second, const Byte *leadsByLow,
                 const Byte *leadsByHigh, OnLead &onLead, OnPair &onPair, bool &found)
{
    const auto caseBit = [](Byte b) { return char(b >= 'a' && b <= 'z' ? 0x20 : 0); };
    const __m256i wantFirst = _mm256_set1_epi8(char(first));
    const __m256i wantSecond = _mm256_set1_epi8(char(second));
    const __m256i firstBit = _mm256_set1_epi8(caseBit(first));
    const __m256i secondBit = _mm256_set1_epi8(caseBit(second));
    const __m256i byLow =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(leadsByLow)));
    const __m256i byHigh =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(leadsByHigh)));
    const __m256i halfMask = _mm256_set1_epi8(0x0f);
    const __m256i zero = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 33 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t + i + 1));
        const auto pairs = unsigned(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, firstBit), wantFirst),
                             _mm256_cmpeq_epi8(_mm256_or_si256(b, secondBit), wantSecond))));
        // Bytes below 0x80 have a high half under 8, whose entry is empty. Looked up whatever the
        // bytes: a test for bytes beyond ASCII first costs more in mixed text than it saves.
        const __m256i low = _mm256_and_si256(a, halfMask);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(a, 4), halfMask);
        const __m256i hits =
            _mm256_and_si256(_mm256_shuffle_epi8(byLow, low), _mm256_shuffle_epi8(byHigh, high));
        const unsigned leads = ~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hits, zero)));
        for (unsigned places = pairs | leads; places != 0; places &= places - 1) {
            const auto bit = unsigned(std::countr_zero(places));
            if ((leads >> bit) & 1 ? onLead(i + bit) : onPair(i + bit)) {
                found = true;
                return n;
            }
        }
    }
    return i;
}
#endif

} // namespace

// Why it is enough: take a match in the fold of some piece of the text, and the shortest run of
// characters whose folds cover it. Every character of the run folds to something that overlaps
// the match (a mark between two letters folds to nothing and is in the run too), so the run holds
// at most as many characters with a non-empty fold as the needle has code units: it lies inside
// the window reaching that many such characters to either side of any character of it.
//
// Without a pair: if each character of the run is ASCII or folds to itself, the run's bytes are
// the needle's bytes, ASCII case aside, and findRaw() sees them. Otherwise some character of the
// run folds to something else, and that is empty or holds a code unit of the needle: it is
// "involved", and the window around it holds the match.
//
// With a pair (units k and k + 1 of the needle, both ASCII): they come from characters A and B of
// the run (A = B, or A then characters folding to nothing then B). Either A and B are ASCII and side
// by side, so the text has the pair's bytes there, or one of A, B or those between them is beyond
// ASCII and folds to something else that is empty or holds a unit of the pair: it is involved for
// the pair, and the window around it holds the match. Where the text has the pair's bytes, the
// match is either the needle's raw bytes at one of the pair's places in it, or its run has a
// character beyond ASCII within the needle's length of the pair: that window is then searched.
bool TextFold::mayBeInUtf8(std::string_view text) const
{
    if (m_needle.empty())
        return true;
    const Prefilter &f = prefilter();
    if (!f.usable)
        return true;
    FoldWindows windows(text, m_needle, m_scratch, table());
    if (!f.pair) {
        if (f.findRaw(text))
            return true;
        return searchAroundInvolved(windows, f.involved);
    }

    const Prefilter::Pair &pair = *f.pair;
    const auto *t = reinterpret_cast<const Byte *>(text.data());
    const std::size_t n = text.size();
    const std::size_t m = f.needle.size();
    const std::size_t reach = m_needle.size();
    // The place of the pair at `i`: the needle's raw bytes around it, else the window around it
    // when there is a byte beyond ASCII near enough to take part in a match.
    const auto atPair = [&](std::size_t i) {
        for (const std::size_t offset : pair.at) {
            if (i >= offset && i - offset + m <= n && f.rawAt(t, i - offset))
                return true;
        }
        const std::size_t from = i >= reach ? i - reach : 0;
        const std::size_t to = std::min(n, i + 2 + reach);
        if (std::all_of(t + from, t + to, [](Byte b) { return b < 0x80; }))
            return false;
        return windows.add(t + i, t + i + 2);
    };
    const Byte *const end = t + n;
    // A character starting with one of the pair's leads: looked up, and its window searched when
    // it is involved.
    const auto atLead = [&](std::size_t j) {
        const Byte *p = t + j;
        char32_t c;
        if (*p >= 0xe0 && *p < 0xf0 && n - j >= 3) {
            // Most of them (Japanese kana, say): their bit decides at once.
            c = char32_t(*p & 0x0f) << 12 | char32_t(p[1] & 0x3f) << 6 | char32_t(p[2] & 0x3f);
            if (((pair.involved[c / 64] >> (c % 64)) & 1) == 0)
                return false;
            p += 3;
        } else if (!decodeUtf8(p, end, c)) {
            return false;
        }
        const bool involved = c < 0x10000 ? bool((pair.involved[c / 64] >> (c % 64)) & 1) : !foldsToItself(c);
        return involved && windows.add(t + j, p);
    };
    // One pass over the pair's places and the characters that may be involved, in the order of
    // the text (so that windows come in order): 32 bytes at a time where the processor can, then
    // one byte at a time.
    std::size_t i = 0;
#if defined(DALORO_FOLD_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        bool found = false;
        i = scanPairAndLeads(t, n, pair.first, pair.second, pair.leadsByLow.data(), pair.leadsByHigh.data(),
                             atLead, atPair, found);
        if (found)
            return true;
    }
#endif
    for (; i < n; ++i) {
        if (t[i] >= 0xc0 ? pair.leads[t[i]] && atLead(i)
                         : i + 1 < n && lowerAscii(t[i]) == pair.first &&
                               lowerAscii(t[i + 1]) == pair.second && atPair(i))
            return true;
    }
    return windows.finish();
}

} // namespace daloro
