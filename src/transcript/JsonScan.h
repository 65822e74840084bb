#pragma once

#include "core/IsoDate.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <simdjson.h>

#include <cmath>
#include <cstddef>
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

// The members of `o` named in `keys`, each seen at most once; false on a repeated key (whose
// meaning differs between readers).
template<std::size_t N>
bool members(object o, const std::string_view (&keys)[N], std::optional<element> (&found)[N])
{
    for (auto field : o) {
        for (std::size_t i = 0; i < N; ++i) {
            if (field.key == keys[i]) {
                if (found[i])
                    return false;
                found[i] = field.value;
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

inline std::optional<std::string_view> string(const std::optional<element> &e)
{
    if (!e || e->type() != element_type::STRING)
        return std::nullopt;
    return std::string_view(*e);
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
inline std::optional<QDateTime> date(const std::optional<element> &e)
{
    const auto s = string(e);
    if (!s || s->size() != 20)
        return std::nullopt;
    char16_t wide[20];
    for (std::size_t i = 0; i < 20; ++i) {
        const auto c = static_cast<unsigned char>((*s)[i]);
        if (c >= 0x80)
            return std::nullopt;
        wide[i] = c;
    }
    return IsoDate::parse(QStringView(wide, 20));
}

// The parsed text, when it is one JSON object. `bytes` is copied when it lacks simdjson's padding.
inline std::optional<object> parseObject(simdjson::dom::parser &parser, const QByteArray &bytes)
{
    element root;
    if (parser.parse(bytes.constData(), std::size_t(bytes.size())).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    object o;
    if (root.get(o) != simdjson::SUCCESS)
        return std::nullopt;
    return o;
}

template<typename E> std::optional<E> code(const std::optional<element> &e)
{
    const auto s = string(e);
    if (!s)
        return std::nullopt;
    return fromString<E>(text(*s));
}

} // namespace daloro::jsonscan
