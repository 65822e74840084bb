#pragma once

#include "core/Result.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <utility>

// The shared JSON coders of the product backend. Program-side keys are camelCase, wire keys
// snake_case, both ways; reply dates are strict RFC 3339 date-times. Stateless, thread-safe.
namespace daloro::BackendJson {

// "speechSecondsUsed" -> "speech_seconds_used". A new word starts at each capital; a run of
// capitals is one word whose last capital starts the next word when a lower-case letter follows
// ("URLValue" -> "url_value"). Leading and trailing underscores are kept.
[[nodiscard]] QString toSnakeCase(QStringView key);

// "speech_seconds_used" -> "speechSecondsUsed". The first word is lower-cased, each later word
// capitalised (rest lower-case). A key without underscores is returned unchanged, so a key that is
// already camelCase matches too. Leading and trailing underscores are kept.
[[nodiscard]] QString toCamelCase(QStringView key);

// Request bodies: every object key (at every depth) converted to snake_case.
[[nodiscard]] QJsonValue encodeKeys(const QJsonValue &value);
[[nodiscard]] QByteArray encode(const QJsonValue &value);

// Replies: every object key (at every depth) converted to camelCase before it is matched.
[[nodiscard]] QJsonValue decodeKeys(const QJsonValue &value);

// A date-time with a fraction of a second is tried first, then one without; the zone is "Z" or a
// signed "hh:mm" offset. A bare date, another layout or a non-string fails. The failure text names
// what was wrong, never the value itself (it may end up in a log line).
[[nodiscard]] Result<QDateTime, QString> decodeDate(const QJsonValue &value);

// Reads one JSON object member by member and keeps the first failure with its key path. Members
// read after a failure give default values; check ok() at the end. Keys are the program-side
// (camelCase) names.
class ObjectReader
{
public:
    ObjectReader(const QJsonValue &value, QString path);

    [[nodiscard]] bool ok() const { return m_error.isEmpty(); }
    // "<path>.<key>: <what was wrong>".
    [[nodiscard]] const QString &error() const { return m_error; }

    QString string(QLatin1String key);
    qint64 integer(QLatin1String key);
    bool boolean(QLatin1String key);
    QStringList strings(QLatin1String key);
    QDateTime date(QLatin1String key);
    // Absent or null gives no value; present but of another kind fails.
    std::optional<qint64> optionalInteger(QLatin1String key);
    std::optional<QDateTime> optionalDate(QLatin1String key);

    // A nested record read by `decode(value, path)`, which returns Result<T, QString>.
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

    // An array of records, each read by `decode(value, path)`.
    template<typename Decode>
    auto records(QLatin1String key, Decode decode)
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
        for (qsizetype i = 0; i < array.size(); ++i) {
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
    auto optionalRecords(QLatin1String key, Decode decode)
        -> std::optional<QList<std::decay_t<decltype(decode(QJsonValue(), QString()).value())>>>
    {
        if (!ok() || isAbsent(key))
            return std::nullopt;
        return records(key, std::move(decode));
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

} // namespace daloro::BackendJson
