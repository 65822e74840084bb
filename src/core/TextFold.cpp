#include "core/TextFold.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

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
            if (folded.size() == 1) {
                m_entry[c] = (1u << 24) | folded.front();
            } else {
                m_entry[c] = (quint32(folded.size()) << 24) | quint32(m_pool.size());
                m_pool.insert(m_pool.end(), folded.begin(), folded.end());
            }
        }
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

void foldUtf8Into(std::string_view text, std::u16string &out, const FoldTable &t)
{
    out.clear();
    out.reserve(text.size());
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            out.push_back(char16_t(b >= 'A' && b <= 'Z' ? b + 32 : b));
            ++p;
            continue;
        }
        // Valid UTF-8 is promised; a cut sequence at the end is dropped rather than read past.
        char32_t c;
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
            break;
        for (int k = 1; k <= more; ++k)
            c = (c << 6) | (p[k] & 0x3f);
        p += more + 1;
        t.append(c, out);
    }
}

std::u16string folded(QStringView text)
{
    std::u16string out;
    foldInto(text, out, table());
    return out;
}

} // namespace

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

} // namespace daloro
