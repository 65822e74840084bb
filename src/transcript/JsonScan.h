#pragma once

#include "core/EnumText.h"
#include "core/IsoDate.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <simdjson.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

// Typed reads of simdjson elements for the archive's fast readers, each taking exactly what the
// strict reader (JsonReader) takes for the same member, or less. Private to the transcript area:
// simdjson is not part of any public header.
namespace daloro::jsonscan {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

inline QString text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Whether a parsed text starts with U+FEFF. The strict reader drops that character from the start of
// a string written without escapes and keeps it in one written with escapes; the parsed text no
// longer tells which, so the fast readers leave such texts to the strict one.
inline bool startsWithByteOrderMark(std::string_view s)
{
    return s.size() >= 3 && s[0] == '\xEF' && s[1] == '\xBB' && s[2] == '\xBF';
}

// Whether two keys are equal, compared in line: a call to memcmp for each member of each line
// shows in a file of thousands of lines. Keys up to 16 bytes are compared as two overlapping words.
inline bool sameKey(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    const auto word = [](const char *p) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    const auto half = [](const char *p) {
        std::uint32_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    if (n >= 8 && n <= 16)
        return word(a.data()) == word(b.data()) && word(a.data() + n - 8) == word(b.data() + n - 8);
    if (n >= 4 && n < 8)
        return half(a.data()) == half(b.data()) && half(a.data() + n - 4) == half(b.data() + n - 4);
    return a == b;
}

// The members of `o` named in `keys`, each seen at most once; false on a repeated key (whose
// meaning differs between readers) and on a key that starts with U+FEFF (which may be one of
// `keys` to the strict reader). Unknown members are passed over. `found` is cleared first, so
// that a caller reading many objects of one kind keeps one array for all of them.
//
// Our writers put the members down in the order of `keys`, so each member is compared first with
// the key after the last one found: one comparison per member instead of half the list.
template<std::size_t N>
bool members(object o, const std::string_view (&keys)[N], std::optional<element> (&found)[N])
{
    for (auto &f : found)
        f.reset();
    std::size_t next = 0;
    for (auto field : o) {
        if (startsWithByteOrderMark(field.key))
            return false;
        std::size_t i = next;
        for (std::size_t tried = 0; tried < N; ++tried, i = i + 1 == N ? 0 : i + 1) {
            if (sameKey(field.key, keys[i])) {
                if (found[i])
                    return false;
                found[i] = field.value;
                next = i + 1 == N ? 0 : i + 1;
                break;
            }
        }
    }
    return true;
}

// The same for an element that must be an object; false for anything else.
template<std::size_t N>
bool members(element e, const std::string_view (&keys)[N], std::optional<element> (&found)[N])
{
    object o;
    return e.get(o) == simdjson::SUCCESS && members(o, keys, found);
}

inline bool isAbsent(const std::optional<element> &e)
{
    return !e || e->type() == element_type::NULL_VALUE;
}

// A string member's text; none for any other kind, and for a text the strict reader may read
// otherwise (startsWithByteOrderMark()).
inline std::optional<std::string_view> string(const std::optional<element> &e)
{
    if (!e || e->type() != element_type::STRING)
        return std::nullopt;
    const std::string_view s(*e);
    if (startsWithByteOrderMark(s))
        return std::nullopt;
    return s;
}

inline bool isBool(const std::optional<element> &e)
{
    return e && e->type() == element_type::BOOL;
}

// A whole number within the signed 64-bit range, written as an integer or not ("1.0", "1e3").
inline std::optional<qint64> integer(const std::optional<element> &e)
{
    if (!e)
        return std::nullopt;
    switch (e->type()) {
    case element_type::INT64:
        return qint64(std::int64_t(*e));
    case element_type::DOUBLE: {
        const double d = double(*e);
        if (std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return qint64(d);
    }
    default:
        // UINT64 is only used past the signed range.
        return std::nullopt;
    }
}

// Exactly the 36-character hyphenated form, in either case; the nil UUID included.
inline std::optional<QUuid> uuid(const std::optional<element> &e)
{
    const auto s = string(e);
    if (!s || s->size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(QLatin1StringView(s->data(), qsizetype(s->size())));
    if (id.isNull() && *s != "00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return id;
}

// A date exactly as IsoDate::parse takes it: twenty ASCII characters (any other character can be
// no digit or separator, so a text with one fails either way).
inline std::optional<QDateTime> date(std::string_view s)
{
    if (s.size() != 20)
        return std::nullopt;
    char16_t wide[20];
    for (std::size_t i = 0; i < 20; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80)
            return std::nullopt;
        wide[i] = c;
    }
    return IsoDate::parse(QStringView(wide, 20));
}

inline std::optional<QDateTime> date(const std::optional<element> &e)
{
    const auto s = string(e);
    return s ? date(*s) : std::nullopt;
}

// Whether `s` is a date IsoDate::parse takes, without making the date: the dates of lines need only
// checking, thousands per file.
inline bool isDate(std::string_view s)
{
    // 0123456789012345678 9
    // yyyy-MM-ddTHH:mm:ss Z
    if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
        s[19] != 'Z')
        return false;
    const auto number = [&s](std::size_t at, std::size_t count) {
        int n = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return -1;
            n = n * 10 + (s[i] - '0');
        }
        return n;
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    // QDate's calendar (proleptic Gregorian) has no year 0; QTime has no leap second.
    if (year < 1 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return false;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The dates of texts isDate() took, made straight from their digits (as IsoDate::parse makes them:
// UTC, whole seconds): lines' dates are thousands per meeting opened, and the lines of a meeting
// mostly share their day, whose start is worked out once.
class DateMaker
{
public:
    QDateTime operator()(std::string_view s)
    {
        const auto number = [&s](std::size_t at, std::size_t count) {
            qint64 n = 0;
            for (std::size_t i = at; i < at + count; ++i)
                n = n * 10 + (s[i] - '0');
            return n;
        };
        // Compared in line ("yyyy-MM-dd" as eight bytes and two): a call to memcmp per line shows.
        const auto word = [](const char *p) {
            std::uint64_t w;
            std::memcpy(&w, p, sizeof w);
            return w;
        };
        if (m_day.empty() || word(s.data()) != word(m_day.data()) || s[8] != m_day[8] || s[9] != m_day[9]) {
            m_day = s.substr(0, 10);
            const qint64 month = number(5, 2);
            // Days since 1970-01-01 in the proleptic Gregorian calendar, counted from March 1 of
            // year 0 in eras of 400 years (the years of QDate start at 1, so the era is never
            // negative here).
            const qint64 year = number(0, 4) - (month <= 2 ? 1 : 0);
            const qint64 era = year / 400;
            const qint64 yearOfEra = year - era * 400;
            const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + number(8, 2) - 1;
            const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
            m_dayStart = (era * 146097 + dayOfEra - 719468) * 86400;
        }
        const qint64 seconds = m_dayStart + (number(11, 2) * 60 + number(14, 2)) * 60 + number(17, 2);
        return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::UTC);
    }

private:
    // The day of the last date made ("yyyy-MM-dd", pointing into the parsed text) and its start in
    // seconds since the epoch.
    std::string_view m_day;
    qint64 m_dayStart = 0;
};

inline bool isDate(const std::optional<element> &e)
{
    const auto s = string(e);
    return s && isDate(*s);
}

// The parsed text, when it is one JSON object. `bytes` is copied unless `padded`: the caller
// vouches that SIMDJSON_PADDING bytes of its memory follow the end.
inline std::optional<object> parseObject(simdjson::dom::parser &parser, const QByteArray &bytes,
                                         bool padded = false)
{
    element root;
    if (parser.parse(bytes.constData(), std::size_t(bytes.size()), !padded).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    object o;
    if (root.get(o) != simdjson::SUCCESS)
        return std::nullopt;
    return o;
}

// Whether UTF-16 `text` is the text of the valid UTF-8 `utf8` (as every string simdjson hands
// out is), without converting it: a character outside ASCII takes more UTF-8 bytes than UTF-16
// units, so texts of equal length are equal only when both are the same ASCII.
inline bool sameText(QStringView text, std::string_view utf8)
{
    if (text.size() != qsizetype(utf8.size()))
        return false;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x80 || text[qsizetype(i)].unicode() != c)
            return false;
    }
    return true;
}

// fromString<E> of a string element, without making a QString of it: the codes repeat on every
// line.
template<typename E> std::optional<E> code(const std::optional<element> &e)
{
    const auto s = string(e);
    if (!s)
        return std::nullopt;
    for (const auto &row : kEnumTexts<E>) {
        if (sameText(row.text, *s))
            return row.value;
    }
    return std::nullopt;
}

} // namespace daloro::jsonscan
