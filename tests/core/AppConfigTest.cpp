#include "core/AppConfig.h"

#include <QVariantMap>
#include <gtest/gtest.h>

using daloro::AppConfig;

namespace {

const QString kGoodAPI = QStringLiteral("https://api.example.com/");
const QString kGoodAuth = QStringLiteral("https://auth.example.com/");

QString stopMessage(const char *key)
{
    // One arg call replaces both %1 marks, so the key appears in the sentence and in the cmake
    // option. The tests compare the whole text, so a changed wording must be changed here too.
    return QStringLiteral("The build setting %1 is missing or not an https URL (set it when configuring "
                          "the build: cmake -D%1=https://...)")
        .arg(QLatin1String(key));
}

QVariantMap values(QVariant api, QVariant auth, QVariant key = {})
{
    QVariantMap map;
    // An invalid QVariant leaves the key out of the map. A null QString still makes a valid
    // QVariant, so the "backend empty" case inserts the key with an empty text.
    if (api.isValid())
        map.insert(QStringLiteral("DLAPIBaseURL"), api);
    if (auth.isValid())
        map.insert(QStringLiteral("DLSupabaseURL"), auth);
    if (key.isValid())
        map.insert(QStringLiteral("DLSupabasePublishableKey"), key);
    return map;
}

} // namespace

TEST(AppConfig, AcceptsHttpsAndALocalHttpBackend)
{
    for (const QString &api : {kGoodAPI, QStringLiteral("http://127.0.0.1:54322/"),
                               QStringLiteral("http://localhost:8080/api/")}) {
        const auto config = AppConfig::load(values(api, kGoodAuth, QStringLiteral("pk")));
        ASSERT_TRUE(config.ok()) << api.toStdString();
        EXPECT_EQ(config->apiBaseUrl(), QUrl(api));
        EXPECT_EQ(config->supabaseUrl(), QUrl(kGoodAuth));
        EXPECT_EQ(config->supabasePublishableKey(), QStringLiteral("pk"));
    }
}

TEST(AppConfig, StopsNamingTheFirstUnusableAddress)
{
    struct Case
    {
        const char *what;
        QVariant api;
        QVariant auth;
        const char *named;
    };
    // The backend is checked first, so with both missing only DLAPIBaseURL is named. No row gives
    // a publishable key, whose absence is no error.
    const Case cases[] = {
        {"both missing", {}, {}, "DLAPIBaseURL"},
        {"auth missing", kGoodAPI, {}, "DLSupabaseURL"},
        {"local http auth", kGoodAPI, QStringLiteral("http://127.0.0.1:54321/"), "DLSupabaseURL"},
        {"http backend elsewhere", QStringLiteral("http://api.example.com/"), kGoodAuth, "DLAPIBaseURL"},
        {"http backend on a loopback look-alike", QStringLiteral("http://127.0.0.2/"), kGoodAuth,
         "DLAPIBaseURL"},
        {"backend not a text", 443, kGoodAuth, "DLAPIBaseURL"},
        {"auth not a text", kGoodAPI, QVariant(true), "DLSupabaseURL"},
        {"auth not a URL", kGoodAPI, QStringLiteral("https://exa mple.com/"), "DLSupabaseURL"},
        {"auth without a scheme", kGoodAPI, QStringLiteral("auth.example.com"), "DLSupabaseURL"},
        {"auth on ftp", kGoodAPI, QStringLiteral("ftp://auth.example.com/"), "DLSupabaseURL"},
        {"backend empty", QString(), kGoodAuth, "DLAPIBaseURL"},
    };
    for (const Case &c : cases) {
        const auto config = AppConfig::load(values(c.api, c.auth));
        ASSERT_FALSE(config.ok()) << c.what;
        EXPECT_EQ(config.error(), stopMessage(c.named)) << c.what;
    }
}

TEST(AppConfig, PublishableKeyIsEmptyWhenAbsentOrNotAText)
{
    EXPECT_EQ(AppConfig::load(values(kGoodAPI, kGoodAuth))->supabasePublishableKey(), QString());
    // The number 42 is not turned into the text "42"; the key stays empty and loading still
    // succeeds.
    EXPECT_EQ(AppConfig::load(values(kGoodAPI, kGoodAuth, 42))->supabasePublishableKey(), QString());
}

TEST(AppConfig, BuildValuesMakeAUsableConfiguration)
{
    // Whatever a build was configured with must start; the defaults point at the local emulators.
    const auto config = AppConfig::load(AppConfig::buildValues());
    // On failure this prints the stop message, which names the setting to correct in the build.
    ASSERT_TRUE(config.ok()) << config.error().toStdString();
    EXPECT_EQ(config->supabaseUrl().scheme(), QStringLiteral("https"));
}

TEST(AppConfig, CallbackAddressIsTheSignInScheme)
{
    // Here auth-callback is the host and the path is empty, so the text has no trailing slash.
    EXPECT_EQ(AppConfig::authCallbackUrl().toString(), QStringLiteral("daloro://auth-callback"));
}
