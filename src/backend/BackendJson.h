#pragma once

#include "core/JsonReader.h"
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

// The strict reader of outside JSON (core's JsonReader, failures with key paths) that also reads
// the reply dates above. Keys are the program-side (camelCase) names.
class ObjectReader : public JsonReader
{
public:
    using JsonReader::JsonReader;

    QDateTime date(QLatin1String key) { return value(key, decodeDate); }
    // Absent or null gives no value; present but of another kind fails.
    std::optional<QDateTime> optionalDate(QLatin1String key) { return optionalValue(key, decodeDate); }
};

} // namespace daloro::BackendJson
