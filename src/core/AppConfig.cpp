/*
 * Checks the addresses set at build time and supplies the program's fixed ones. buildValues()
 * makes a map that load() and updateFeedUrl() can read, and both pass addresses through
 * validatedUrl(). A refused service address makes load() fail with a message, while a refused feed
 * address just becomes an empty URL.
 */
#include "core/AppConfig.h"

#include "core/BuildConfig.h"

#include <optional>

namespace daloro {

namespace {

QString failureMessage(const QString &key)
{
    // The marker %1 appears twice, and arg() fills both with the key.
    return QStringLiteral("The build setting %1 is missing or not an https URL (set it when configuring "
                          "the build: cmake -D%1=https://...)")
        .arg(key);
}

// The address under `key` when it is a text that parses as an https URL; with `allowLocalHttp`, an
// http URL whose host is exactly this machine's loopback name or address is accepted as well.
std::optional<QUrl> validatedUrl(const QVariantMap &values, const QString &key, bool allowLocalHttp)
{
    const auto it = values.constFind(key);
    if (it == values.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    // StrictMode rejects a malformed address that the default tolerant mode would try to repair.
    const QUrl url(it->toString(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    // QUrl lower-cases the scheme and host, so "HTTPS" matches too.
    if (url.scheme() == QLatin1String("https"))
        return url;
    // The host is compared whole, so other loopback forms such as ::1 are refused. The port is not
    // looked at.
    if (allowLocalHttp && url.scheme() == QLatin1String("http") &&
        (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost")))
        return url;
    return std::nullopt;
}

} // namespace

// Stores the parts unchecked; the https rule is applied in load().
AppConfig::AppConfig(QUrl apiBaseUrl, QUrl supabaseUrl, QString supabasePublishableKey)
    : m_apiBaseUrl(std::move(apiBaseUrl))
    , m_supabaseUrl(std::move(supabaseUrl))
    , m_supabasePublishableKey(std::move(supabasePublishableKey))
{}

Result<AppConfig, QString> AppConfig::load(const QVariantMap &values)
{
    const QString apiKey = QLatin1String(kAPIBaseUrlKey);
    const QString supabaseKey = QLatin1String(kSupabaseUrlKey);
    const auto api = validatedUrl(values, apiKey, true);
    if (!api)
        return fail(failureMessage(apiKey));
    // Plain http is refused here even for this machine, unlike for the backend address.
    const auto supabase = validatedUrl(values, supabaseKey, false);
    if (!supabase)
        return fail(failureMessage(supabaseKey));
    const QVariant key = values.value(QLatin1String(kSupabasePublishableKeyKey));
    // A missing or non-text key does not fail the load; it becomes an empty string.
    return AppConfig(*api, *supabase, key.typeId() == QMetaType::QString ? key.toString() : QString());
}

QVariantMap AppConfig::buildValues()
{
    QVariantMap values;
    const auto put = [&values](const char *key, const char *value) {
        // Leaving out empty settings makes load() report them as missing.
        if (*value != '\0')
            values.insert(QLatin1String(key), QString::fromUtf8(value));
    };
    put(kAPIBaseUrlKey, buildconfig::kAPIBaseUrl);
    put(kSupabaseUrlKey, buildconfig::kSupabaseUrl);
    put(kSupabasePublishableKeyKey, buildconfig::kSupabasePublishableKey);
    put(kUpdateFeedUrlKey, buildconfig::kUpdateFeedUrl);
    return values;
}

QUrl AppConfig::authCallbackUrl()
{
    return QUrl(QStringLiteral("daloro://auth-callback"));
}

QUrl AppConfig::websiteUrl()
{
    return QUrl(QStringLiteral("https://halvane.co/tovi"));
}

QUrl AppConfig::privacyUrl()
{
    return QUrl(QStringLiteral("https://halvane.co/tovi/privacy"));
}

QUrl AppConfig::termsUrl()
{
    return QUrl(QStringLiteral("https://halvane.co/tovi/terms"));
}

QUrl AppConfig::updateFeedUrl(const QVariantMap &values)
{
    // An unset address and a refused one look the same to the caller: both are empty, with no
    // message.
    return validatedUrl(values, QLatin1String(kUpdateFeedUrlKey), true).value_or(QUrl());
}

QString AppConfig::supportAddress()
{
    // A bare address, without the "mailto:" a link needs.
    return QStringLiteral("support@halvane.co");
}

} // namespace daloro
