/*
 * Builds the mailto link for a support mail and finds the system name that goes into it. The
 * parsing overload of prettySystemName() works on bytes alone; the one without arguments only
 * picks and reads the file, then hands its content over. Both give an empty name on failure, which
 * the mail shows as "?".
 */
#include "ui/SupportMail.h"

#include "core/SafeFile.h"

#include <QUrlQuery>

namespace daloro {

namespace {

// os-release files are a few hundred bytes.
constexpr qint64 kMaxOsReleaseBytes = 64 * 1024;

QString orUnknown(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("?") : value;
}

} // namespace

QUrl supportMailUrl(const QString &address, const QString &version, const QString &build,
                    const QString &system)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    // The three-argument arg() fills all places in one pass, so a "%1" inside a version or system
    // name stays as it is.
    const QString body = QStringLiteral("\n\n—\nTovi? %1 (%2), %3")
                             .arg(orUnknown(version), orUnknown(build), orUnknown(system));
    // QUrlQuery escapes the delimiters ("&", "=", "#") inside the values; the rest is encoded by QUrl.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Tovi? support"));
    query.addQueryItem(QStringLiteral("body"), body);
    url.setQuery(query);
    if (!url.isValid())
        return QUrl(QStringLiteral("mailto:") + address);
    return url;
}

QString prettySystemName(const QByteArray &osRelease)
{
    for (const QByteArray &raw : osRelease.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("PRETTY_NAME="))
            continue;
        QByteArray value = line.mid(int(sizeof("PRETTY_NAME=")) - 1);
        // At least two characters, so that a lone quote is not taken as both the opening and the
        // closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // Shell-style escapes of a quoted value: \" \\ \$ \`.
        QByteArray plain;
        for (qsizetype i = 0; i < value.size(); ++i) {
            // The character after a backslash is kept as it is, so an escaped backslash yields
            // one; a backslash at the very end stays.
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            plain.append(value[i]);
        }
        // One plain, bounded line: control characters dropped.
        QString name = QString::fromUtf8(plain).left(200);
        name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
        return name.trimmed();
    }
    return {};
}

QString prettySystemName()
{
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        const auto bytes = SafeFile::read(QString::fromLatin1(path), kMaxOsReleaseBytes);
        // Only a failed read moves on to the second path; a readable file without the name ends
        // the search with an empty result.
        if (bytes.ok())
            return prettySystemName(*bytes);
    }
    return {};
}

} // namespace daloro
