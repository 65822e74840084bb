#pragma once

#include "core/Result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace daloro {

// A JSON number that is a whole number within the signed 64-bit range (its exact value, also beyond
// what a double holds exactly when it was read as an integer); none for anything else.
[[nodiscard]] std::optional<qint64> jsonWholeNumber(const QJsonValue &value);

// The strict reader of JSON that comes from outside (service replies, files on disk): reads one
// object member by member and keeps the first failure with its key path, such as
// "data.usage.periodEnd: expected a string". Members read after a failure give default values;
// check ok() at the end:
//
//     JsonReader r(json, path);
//     Plan plan{r.string(QLatin1String("name")), r.integer(QLatin1String("speechSeconds"))};
//     if (!r.ok())
//         return fail(r.error());
//
// A required member that is missing or null fails; an optional one that is missing or null reads
// as no value, and one of another kind fails. Failure texts name keys and kinds, never values, so
// they can go into a log line.
class JsonReader
{
public:
    // An array's elements read when no limit is given: all of them.
    static constexpr qsizetype kNoLimit = std::numeric_limits<qsizetype>::max();

    // `path` names `value` in failure texts ("data" when empty and `value` is no object).
    JsonReader(const QJsonValue &value, QString path);

    [[nodiscard]] bool ok() const { return m_error.isEmpty(); }
    // "<path>.<key>: <what was wrong>".
    [[nodiscard]] const QString &error() const { return m_error; }

    QString string(QLatin1String key);
    // A whole number within the signed 64-bit range.
    qint64 integer(QLatin1String key);
    bool boolean(QLatin1String key);
    // The first `limit` strings of an array; the rest is neither read nor checked.
    QStringList strings(QLatin1String key, qsizetype limit = kNoLimit);
    // Exactly the 36-character hyphenated form, in either case.
    QUuid uuid(QLatin1String key);
    std::optional<QString> optionalString(QLatin1String key);
    std::optional<qint64> optionalInteger(QLatin1String key);
    std::optional<bool> optionalBoolean(QLatin1String key);

    // A member read by `decode(value)`, which returns Result<T, QString> whose failure says what was
    // wrong (the reader puts the key path in front).
    template<typename Decode>
    auto value(QLatin1String key, Decode decode) -> std::decay_t<decltype(decode(QJsonValue()).value())>
    {
        using T = std::decay_t<decltype(decode(QJsonValue()).value())>;
        const QJsonValue v = member(key);
        if (!ok())
            return T();
        auto result = decode(v);
        if (!result) {
            fail(key, result.error());
            return T();
        }
        return std::move(result).value();
    }

    template<typename Decode>
    auto optionalValue(QLatin1String key, Decode decode)
        -> std::optional<std::decay_t<decltype(decode(QJsonValue()).value())>>
    {
        if (!ok() || isAbsent(key))
            return std::nullopt;
        return value(key, std::move(decode));
    }

    // A nested record read by `decode(value, path)`, which returns Result<T, QString> with its own
    // key path in the failure text (typically through a JsonReader of its own).
    template<typename Decode>
    auto record(QLatin1String key, Decode decode)
        -> std::decay_t<decltype(decode(QJsonValue(), QString()).value())>
    {
        using T = std::decay_t<decltype(decode(QJsonValue(), QString()).value())>;
        const QJsonValue v = member(key);
        if (!ok())
            return T();
        auto result = decode(v, childPath(key));
        if (!result) {
            failWith(result.error());
            return T();
        }
        return std::move(result).value();
    }

    template<typename Decode>
    auto optionalRecord(QLatin1String key, Decode decode)
        -> std::optional<std::decay_t<decltype(decode(QJsonValue(), QString()).value())>>
    {
        if (!ok() || isAbsent(key))
            return std::nullopt;
        return record(key, std::move(decode));
    }

    // An array of records, each read by `decode(value, path)`; the path of an element ends in
    // "[index]". Only the first `limit` elements are read: the rest is neither decoded nor checked,
    // so that a reply of absurd length costs no more than the part that is kept.
    template<typename Decode>
    auto records(QLatin1String key, Decode decode, qsizetype limit = kNoLimit)
        -> QList<std::decay_t<decltype(decode(QJsonValue(), QString()).value())>>
    {
        using T = std::decay_t<decltype(decode(QJsonValue(), QString()).value())>;
        const QJsonValue v = member(key);
        if (!ok())
            return {};
        if (!v.isArray()) {
            fail(key, QStringLiteral("expected an array"));
            return {};
        }
        QList<T> out;
        const QJsonArray array = v.toArray();
        const qsizetype count = std::min(array.size(), limit);
        out.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            auto item = decode(array.at(i), childPath(key) + u'[' + QString::number(i) + u']');
            if (!item) {
                failWith(item.error());
                return {};
            }
            out.append(std::move(item).value());
        }
        return out;
    }

    template<typename Decode>
    auto optionalRecords(QLatin1String key, Decode decode, qsizetype limit = kNoLimit)
        -> std::optional<QList<std::decay_t<decltype(decode(QJsonValue(), QString()).value())>>>
    {
        if (!ok() || isAbsent(key))
            return std::nullopt;
        return records(key, std::move(decode), limit);
    }

private:
    // The member, or a failure when it is missing or null.
    QJsonValue member(QLatin1String key);
    bool isAbsent(QLatin1String key) const;
    QString childPath(QLatin1String key) const;
    void fail(QLatin1String key, const QString &what);
    void failWith(const QString &error);

    QJsonObject m_object;
    QString m_path;
    QString m_error;
};

} // namespace daloro
