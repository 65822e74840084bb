#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <cmath>
#include <limits>
#include <optional>

// Strict readers for the JSON of stored files: each gives none when the value has another type.
// Optional members that are absent or null read as "present, no value" (the outer optional holds
// an empty inner one), so that callers can tell a type error from an absent member.
namespace daloro::JsonRead {

[[nodiscard]] inline std::optional<QString> string(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

[[nodiscard]] inline std::optional<bool> boolean(const QJsonValue &v)
{
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

// A JSON number that is a whole number within the signed 64-bit range.
[[nodiscard]] inline std::optional<qint64> integer(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const qint64 i = v.toInteger(std::numeric_limits<qint64>::min());
    if (i == std::numeric_limits<qint64>::min()) {
        const double d = v.toDouble();
        if (!(std::trunc(d) == d && d == -9223372036854775808.0))
            return std::nullopt;
    }
    return i;
}

// A member that may be absent or null. `read` is one of the readers above (or any callable of the
// same shape). Outer none: wrong type; inner none: absent or null.
template<typename Read>
[[nodiscard]] auto optional(const QJsonObject &object, QLatin1String key, Read read)
    -> std::optional<std::optional<typename decltype(read(QJsonValue()))::value_type>>
{
    using T = typename decltype(read(QJsonValue()))::value_type;
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull())
        return std::optional<T>();
    auto value = read(*it);
    if (!value)
        return std::nullopt;
    return std::optional<T>(std::move(*value));
}

// An array whose every element `read` accepts.
template<typename Read>
[[nodiscard]] auto list(const QJsonValue &v, Read read)
    -> std::optional<QList<typename decltype(read(QJsonValue()))::value_type>>
{
    using T = typename decltype(read(QJsonValue()))::value_type;
    if (!v.isArray())
        return std::nullopt;
    const QJsonArray array = v.toArray();
    QList<T> out;
    out.reserve(array.size());
    for (const QJsonValue &e : array) {
        auto item = read(e);
        if (!item)
            return std::nullopt;
        out.append(std::move(*item));
    }
    return out;
}

// An array of strings only.
[[nodiscard]] inline std::optional<QList<QString>> strings(const QJsonValue &v)
{
    return list(v, string);
}

} // namespace daloro::JsonRead
