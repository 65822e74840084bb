#include "core/AppConfig.h"

#include "core/BuildConfig.h"

#include <optional>

namespace daloro {

namespace {

QString failureMessage(const QString &key)
{
    return QStringLiteral("Info.plist %1 is missing or not an https URL (set it in project.yml)").arg(key);
}

// The address under `key` when it is a text that parses as an https URL; with `allowLocalHttp`, an
// http URL whose host is exactly this machine's loopback name or address is accepted as well.
std::optional<QUrl> validatedURL(const QVariantMap &values, const QString &key, bool allowLocalHttp)
{
    const auto it = values.constFind(key);
    if (it == values.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    const QUrl url(it->toString(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    if (url.scheme() == QLatin1String("https"))
        return url;
    if (allowLocalHttp && url.scheme() == QLatin1String("http") &&
        (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost")))
        return url;
    return std::nullopt;
}

} // namespace

AppConfig::AppConfig(QUrl apiBaseURL, QUrl supabaseURL, QString supabasePublishableKey)
    : m_apiBaseURL(std::move(apiBaseURL))
    , m_supabaseURL(std::move(supabaseURL))
    , m_supabasePublishableKey(std::move(supabasePublishableKey))
{}

Result<AppConfig, QString> AppConfig::load(const QVariantMap &values)
{
    const QString apiKey = QLatin1String(kAPIBaseURLKey);
    const QString supabaseKey = QLatin1String(kSupabaseURLKey);
    const auto api = validatedURL(values, apiKey, true);
    if (!api)
        return fail(failureMessage(apiKey));
    const auto supabase = validatedURL(values, supabaseKey, false);
    if (!supabase)
        return fail(failureMessage(supabaseKey));
    const QVariant key = values.value(QLatin1String(kSupabasePublishableKeyKey));
    return AppConfig(*api, *supabase, key.typeId() == QMetaType::QString ? key.toString() : QString());
}

QVariantMap AppConfig::buildValues()
{
    QVariantMap values;
    const auto put = [&values](const char *key, const char *value) {
        if (*value != '\0')
            values.insert(QLatin1String(key), QString::fromUtf8(value));
    };
    put(kAPIBaseURLKey, buildconfig::kAPIBaseURL);
    put(kSupabaseURLKey, buildconfig::kSupabaseURL);
    put(kSupabasePublishableKeyKey, buildconfig::kSupabasePublishableKey);
    return values;
}

QUrl AppConfig::authCallbackURL()
{
    return QUrl(QStringLiteral("daloro://auth-callback"));
}

QUrl AppConfig::websiteURL()
{
    return QUrl(QStringLiteral("https://halvane.co/tovi"));
}

QUrl AppConfig::privacyURL()
{
    return QUrl(QStringLiteral("https://halvane.co/tovi/privacy"));
}

QUrl AppConfig::termsURL()
{
    return QUrl(QStringLiteral("https://halvane.co/tovi/terms"));
}

} // namespace daloro
