/*
 * Reads typed members out of one JSON object and records the first thing that goes wrong, with its
 * key path. The required readers go through member(), which reports missing and null, and then
 * check the kind themselves. The optional ones ask isAbsent() first and pass a present member to
 * the required reader. The error text is the shared state: once it is set, reads give default
 * values and the text stays as it is.
 */
#include "core/JsonReader.h"

#include <cmath>

namespace daloro {

std::optional<qint64> jsonWholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // A fraction such as 1.5 fails the trunc test, and so does NaN, which is unequal to itself.
    // The range test has to precede the cast below, because converting a double outside the range
    // of qint64 is undefined. d serves only for tests and fallback: 9007199254740993 becomes
    // 9007199254740992 in it.
    if (std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    // toInteger keeps the exact value of a number that was read as an integer.
    return v.toInteger(qint64(d));
}

JsonReader::JsonReader(const QJsonValue &value, QString path)
    : m_path(std::move(path))
{
    if (value.isObject())
        m_object = value.toObject();
    else
        m_error =
            (m_path.isEmpty() ? QStringLiteral("data") : m_path) + QStringLiteral(": expected an object");
}

// The null value returned on failure looks like a JSON null, so callers test ok() before they use
// the result.
QJsonValue JsonReader::member(QLatin1String key)
{
    if (!ok())
        return QJsonValue();
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined()) {
        fail(key, QStringLiteral("missing"));
        return QJsonValue();
    }
    if (v.isNull())
        fail(key, QStringLiteral("null"));
    return v;
}

bool JsonReader::isAbsent(QLatin1String key) const
{
    const QJsonValue v = m_object.value(key);
    return v.isUndefined() || v.isNull();
}

QString JsonReader::childPath(QLatin1String key) const
{
    return m_path.isEmpty() ? QString(key) : m_path + u'.' + key;
}

void JsonReader::fail(QLatin1String key, const QString &what)
{
    failWith(childPath(key) + QStringLiteral(": ") + what);
}

// Keeps the first failure only. ok() goes by the text being empty, so `error` must not be empty.
void JsonReader::failWith(const QString &error)
{
    if (ok())
        m_error = error;
}

QString JsonReader::string(QLatin1String key)
{
    const QJsonValue v = member(key);
    if (!ok())
        return QString();
    if (!v.isString()) {
        fail(key, QStringLiteral("expected a string"));
        return QString();
    }
    return v.toString();
}

qint64 JsonReader::integer(QLatin1String key)
{
    const QJsonValue v = member(key);
    if (!ok())
        return 0;
    const auto number = jsonWholeNumber(v);
    if (!number) {
        fail(key, QStringLiteral("expected an integer"));
        return 0;
    }
    return *number;
}

bool JsonReader::boolean(QLatin1String key)
{
    const QJsonValue v = member(key);
    if (!ok())
        return false;
    if (!v.isBool()) {
        fail(key, QStringLiteral("expected a Boolean"));
        return false;
    }
    return v.toBool();
}

QStringList JsonReader::strings(QLatin1String key, qsizetype limit)
{
    const QJsonValue v = member(key);
    if (!ok())
        return {};
    if (!v.isArray()) {
        fail(key, QStringLiteral("expected an array of strings"));
        return {};
    }
    const QJsonArray array = v.toArray();
    // With a limit of 2, ["a", "b", 3] gives "a" and "b"; with a limit of 3 the number fails the
    // whole list.
    const qsizetype count = std::min(array.size(), limit);
    QStringList out;
    out.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const QJsonValue item = array.at(i);
        if (!item.isString()) {
            fail(key, QStringLiteral("expected an array of strings"));
            return {};
        }
        out.append(item.toString());
    }
    return out;
}

QUuid JsonReader::uuid(QLatin1String key)
{
    const QString text = string(key);
    if (!ok())
        return QUuid();
    const QUuid id = QUuid::fromString(text);
    // fromString() gives a null QUuid for text it cannot parse, which is also the value of the
    // all-zero UUID, so the text decides between the two. The length test turns away the
    // 38-character form in braces, which fromString() accepts.
    if (text.size() != 36 || (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))) {
        fail(key, QStringLiteral("expected a UUID"));
        return QUuid();
    }
    return id;
}

std::optional<QString> JsonReader::optionalString(QLatin1String key)
{
    if (!ok() || isAbsent(key))
        return std::nullopt;
    // A member of the wrong kind gives an engaged optional holding an empty string, with the error
    // set; only ok() tells it from a real value.
    return string(key);
}

std::optional<qint64> JsonReader::optionalInteger(QLatin1String key)
{
    if (!ok() || isAbsent(key))
        return std::nullopt;
    return integer(key);
}

std::optional<bool> JsonReader::optionalBoolean(QLatin1String key)
{
    if (!ok() || isAbsent(key))
        return std::nullopt;
    return boolean(key);
}

} // namespace daloro
