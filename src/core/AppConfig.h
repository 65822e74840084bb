#pragma once

#include "core/Result.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace daloro {

// The addresses of the two remote services and the auth service's publishable key. They are set
// per build (CMake cache variables named like the keys) and read once at start-up; a build without
// a usable service address does not start. Also holds the program's fixed addresses.
class AppConfig
{
public:
    static constexpr auto kAPIBaseUrlKey = "DLAPIBaseURL";
    static constexpr auto kSupabaseUrlKey = "DLSupabaseURL";
    static constexpr auto kSupabasePublishableKeyKey = "DLSupabasePublishableKey";
    // The update feed's address; a build without one never checks for updates.
    static constexpr auto kUpdateFeedUrlKey = "DLUpdateFeedURL";

    // The configuration from the keys in `values`. Fails with the message the program stops with
    // when an address is missing, not a text or not acceptable; the backend address is checked
    // first. A key whose value is not a text counts as missing.
    [[nodiscard]] static Result<AppConfig, QString> load(const QVariantMap &values);

    // The values this program was built with; keys left empty at build time are absent.
    [[nodiscard]] static QVariantMap buildValues();

    // A configuration made from known-good parts, for tests that point the clients elsewhere.
    AppConfig(QUrl apiBaseUrl, QUrl supabaseUrl, QString supabasePublishableKey);

    [[nodiscard]] const QUrl &apiBaseUrl() const { return m_apiBaseUrl; }
    [[nodiscard]] const QUrl &supabaseUrl() const { return m_supabaseUrl; }
    [[nodiscard]] const QString &supabasePublishableKey() const { return m_supabasePublishableKey; }

    // Where sign-in links and the browser sign-in come back to, through the "daloro" URL scheme.
    [[nodiscard]] static QUrl authCallbackUrl();
    [[nodiscard]] static QUrl websiteUrl();
    [[nodiscard]] static QUrl privacyUrl();
    [[nodiscard]] static QUrl termsUrl();
    // The update feed in `values`: https (http only on this computer, for tests); empty when unset,
    // not a text or not such an address.
    [[nodiscard]] static QUrl updateFeedUrl(const QVariantMap &values);

    // Where "Contact Support" writes to.
    [[nodiscard]] static QString supportAddress();

    bool operator==(const AppConfig &) const = default;

private:
    QUrl m_apiBaseUrl;
    QUrl m_supabaseUrl;
    QString m_supabasePublishableKey;
};

} // namespace daloro
