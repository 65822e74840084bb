/*
 * Translates JSON between the program's camelCase keys and the wire's snake_case ones, and reads
 * reply dates. Both directions share one recursive walk, which rebuilds objects and arrays and
 * takes the key rule as a function; scalar values pass through untouched. Dates are not touched by
 * that walk: decodeDate() is called on a single value, matches it against a strict pattern and
 * returns the moment in UTC.
 */
#include "backend/BackendJson.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>

namespace daloro::BackendJson {

// The two key conversions are not exact inverses: "userID" becomes "user_id", which toCamelCase()
// turns into "userId". A digit counts as a non-capital, so a capital after it starts a word.
QString toSnakeCase(QStringView key)
{
    // A word starts at a capital that follows a non-capital, and at the last capital of a run when
    // a lower-case letter follows it. The first character never starts a new word.
    QString out;
    out.reserve(key.size() + 8);
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (i > 0 && c.isUpper()) {
            const bool afterNonCapital = !key.at(i - 1).isUpper();
            const bool endsCapitalRun = !afterNonCapital && i + 1 < key.size() && key.at(i + 1).isLower();
            if (afterNonCapital || endsCapitalRun)
                out += u'_';
        }
        out += c.toLower();
    }
    return out;
}

QString toCamelCase(QStringView key)
{
    const qsizetype n = key.size();
    qsizetype first = 0;
    while (first < n && key.at(first) == u'_')
        ++first;
    // An empty or all-underscore key ends here, so below there is at least one other character and
    // `parts` is never empty.
    if (first == n)
        return key.toString();
    qsizetype last = n - 1;
    while (last > first && key.at(last) == u'_')
        --last;

    const QStringView core = key.sliced(first, last - first + 1);
    const QList<QStringView> parts = core.split(u'_', Qt::SkipEmptyParts);
    QString joined;
    // A single word keeps its case: lower-casing it would turn "userId" into "userid" and break
    // the match with program-side names.
    if (parts.size() == 1) {
        joined = core.toString();
    } else {
        joined = parts.first().toString().toLower();
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString lower = parts[i].toString().toLower();
            joined += lower.left(1).toUpper() + lower.mid(1);
        }
    }
    return key.first(first).toString() + joined + key.sliced(last + 1).toString();
}

namespace {

template<typename Convert> QJsonValue convertKeys(const QJsonValue &value, Convert convert)
{
    if (value.isObject()) {
        const QJsonObject in = value.toObject();
        QJsonObject out;
        // Two keys that convert to the same name collapse into one member, and the one inserted
        // later wins.
        for (auto it = in.constBegin(); it != in.constEnd(); ++it)
            out.insert(convert(it.key()), convertKeys(it.value(), convert));
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &item : value.toArray())
            out.append(convertKeys(item, convert));
        return out;
    }
    return value;
}

} // namespace

QJsonValue encodeKeys(const QJsonValue &value)
{
    return convertKeys(value, [](const QString &key) { return toSnakeCase(key); });
}

QByteArray encode(const QJsonValue &value)
{
    const QJsonValue converted = encodeKeys(value);
    if (converted.isArray())
        return QJsonDocument(converted.toArray()).toJson(QJsonDocument::Compact);
    // Anything that is neither array nor object, null included, is written as "{}".
    return QJsonDocument(converted.toObject()).toJson(QJsonDocument::Compact);
}

QJsonValue decodeKeys(const QJsonValue &value)
{
    return convertKeys(value, [](const QString &key) { return toCamelCase(key); });
}

namespace {

std::optional<QDateTime> parseInternetDateTime(const QString &text, bool withFraction)
{
    static const QRegularExpression withFractionPattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d+)(Z|[+-]\d{2}:\d{2})$)"));
    // The empty group stands in for the fraction, so the zone is capture 8 in both patterns.
    static const QRegularExpression withoutFractionPattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})()(Z|[+-]\d{2}:\d{2})$)"));
    const QRegularExpressionMatch m =
        (withFraction ? withFractionPattern : withoutFractionPattern).match(text);
    if (!m.hasMatch())
        return std::nullopt;

    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QString fraction = m.captured(7);
    // Padded, then cut to three digits, never rounded: "5" gives 500 ms, "123987" gives 123 ms.
    const int milliseconds = fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), milliseconds);
    // The patterns check only the layout; values such as February 30, hour 24 or second 60 are
    // refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    int offsetSeconds = 0;
    const QString zone = m.captured(8);
    if (zone != QLatin1String("Z")) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(u'-') ? -1 : 1);
    }
    // The text gives local time, so the offset is subtracted: 12:00 at "+02:00" has offset 7200
    // and becomes 10:00 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace

Result<QDateTime, QString> decodeDate(const QJsonValue &value)
{
    if (!value.isString())
        return fail(QStringLiteral("expected a date string"));
    const QString text = value.toString();
    if (auto date = parseInternetDateTime(text, true))
        return *date;
    if (auto date = parseInternetDateTime(text, false))
        return *date;
    return fail(QStringLiteral("not a date"));
}

} // namespace daloro::BackendJson
