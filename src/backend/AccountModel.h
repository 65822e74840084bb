#pragma once

#include "backend/AccountSnapshot.h"
#include "backend/BackendClient.h"
#include "backend/BackendError.h"
#include "core/TaskSet.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QSettings;

namespace daloro {

class AppConfig;
class AuthStore;

// The text of an amount of meeting time: whole minutes only (a negative amount counts as zero),
// hours and minutes with short unit names, units that are zero left out ("8 min", "1 hr",
// "1 hr, 1 min"; "0 min" for less than a minute), as ICU writes them in `locale`, a BCP 47 name
// ("de-DE").
[[nodiscard]] QString formatMinutes(qint64 seconds, const QString &locale);
// The same in the interface language with the user's region (uiFormatsLocaleName).
[[nodiscard]] QString formatMinutes(qint64 seconds);
// A day as the account's texts show it: abbreviated month, day and year by ICU's "yMMMd" skeleton
// in `locale` ("Dec 14, 2026" in en-US, "14. Dez. 2026" in de-DE, "2026年12月14日" in ja-JP).
// Empty for an invalid day.
[[nodiscard]] QString formatDay(QDate day, const QString &locale);
[[nodiscard]] QString formatDay(QDate day);

// What the application knows of the signed-in user's account at the backend, and the account's
// actions: the latest snapshot (plan, usage, offers, profile), reloaded whenever the sign-in
// changes and whenever asked; the backend's ACCOUNT_DELETED answer turned into a local sign-out;
// checkout and billing pages opened in the browser; the data export written to a file; deletion.
//
// Every operation records the account it started for (see Ticket). When the signed-in account has
// changed by the time the backend answers, the answer is dropped: no account's snapshot, page,
// export or error lands in another's session, and a late ACCOUNT_DELETED cannot sign the next user
// out.
//
// Main thread only. Operations may overlap; the last answer to arrive decides `me` and `error`.
// The AuthStore must outlive the model.
class AccountModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY meChanged)
    Q_PROPERTY(QString planName READ planName NOTIFY meChanged)
    Q_PROPERTY(bool hasPaidPlan READ hasPaidPlan NOTIFY meChanged)
    Q_PROPERTY(bool needsProfile READ needsProfile NOTIFY needsProfileChanged)

public:
    // Opens a page in the user's browser (the program gives platform/DesktopUrlOpener); whether
    // it could is not examined.
    using UrlOpener = std::function<bool(const QUrl &)>;

    // One purchase offer of the account page.
    struct Offer
    {
        enum class Period { month, year, once };

        QString key;   // the offer key the backend knows
        QString title; // localised
        Period period = Period::once;

        bool operator==(const Offer &) const = default;

        // The four plan offers in the order the account page lists them: Pro monthly and yearly,
        // then Max monthly and yearly. Titles are localised at each call.
        [[nodiscard]] static QList<Offer> plans();
        // The extra-time purchase ("5 more hours").
        [[nodiscard]] static Offer topUp();
    };

    // The account an operation started for: an answer is used only while the same account is
    // still signed in, with no sign-in change in between.
    struct Ticket
    {
        quint64 generation = 0;
        std::optional<QString> userId;
        bool operator==(const Ticket &) const = default;
    };

    // `backend` is used for every call (see defaultClient); `openUrl` opens billing pages.
    AccountModel(AuthStore &auth, BackendClient backend, UrlOpener openUrl, QObject *parent = nullptr);

    // The client the program uses: the configured backend address, tokens from `auth` (a client
    // that outlives the store fails its calls as signed out) and the installation's device id
    // from `settings`.
    [[nodiscard]] static BackendClient defaultClient(const AppConfig &config, AuthStore &auth,
                                                     QSettings &settings);

    [[nodiscard]] const BackendClient &backend() const { return m_backend; }
    // The application's sign-in store, which the account pages read and hand on.
    [[nodiscard]] AuthStore &auth() const { return m_auth; }
    // The latest snapshot; none while signed out, before the first successful load and after the
    // account was deleted.
    [[nodiscard]] const std::optional<AccountSnapshot> &me() const { return m_me; }
    [[nodiscard]] bool hasAccount() const { return m_me.has_value(); }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    // The user's text of the last failed load or account action; none after a successful load and
    // at the start of each account action.
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    [[nodiscard]] QString errorText() const { return m_error.value_or(QString()); }
    [[nodiscard]] bool hasError() const { return m_error.has_value(); }

    // Signed in, a snapshot loaded, and the backend holds no profile for the user yet.
    [[nodiscard]] bool needsProfile() const;
    // "Pro", "Max", "Free" for "free" (or no name), any other plan's name as sent with its first
    // letter upper-cased ("team" shows "Team"); empty without a snapshot. Not localised.
    [[nodiscard]] QString planName() const;
    // Any plan but "free" (no snapshot counts as free).
    [[nodiscard]] bool hasPaidPlan() const;

    // The price text of the first offer in the snapshot with that key, or none (no snapshot, no
    // offers list, no such offer).
    [[nodiscard]] std::optional<QString> price(const QString &offerKey, Offer::Period period) const;
    // `amount` in the currency's minor units as a price in `locale` (a BCP 47 name): whole amounts without
    // fraction ("$119"), others with all of the currency's minor digits ("$14.50", "1,500 ¥" has
    // none, "BHD 1.250" three), then " / month" or " / year" for a subscription.
    [[nodiscard]] static QString formatPrice(qint64 amount, const QString &currency, Offer::Period period,
                                             const QString &locale);
    // The same in the interface language with the user's region (uiFormatsLocaleName).
    [[nodiscard]] static QString formatPrice(qint64 amount, const QString &currency, Offer::Period period);

    [[nodiscard]] Ticket ticket() const;
    [[nodiscard]] bool isCurrent(const Ticket &ticket) const;

    // Refreshes `me`. Signed out: `me` becomes none and loaded(none) is emitted, nothing is
    // sent. Otherwise GET "v1/me": on success `me`, no error, then loaded(snapshot); on failure
    // `me` stays, the error is shown (or the user signed out for ACCOUNT_DELETED) and loaded is
    // not emitted. Never fails.
    QCoro::Task<void> load();

    // True when `error` is the backend's ACCOUNT_DELETED answer: `me` is then cleared and the user
    // signed out locally with "Your account was deleted.". Callers check their ticket first (an
    // answer for an account no longer signed in must not sign the next one out).
    bool handleAccountDeleted(const BackendError &error);

    // Puts the profile the backend stored into the snapshot's user (one notification of `me`);
    // nothing without a snapshot.
    void replaceProfile(const UserProfile &profile);

    // Ask the backend for the page and open it in the browser; a failure becomes `error`.
    QCoro::Task<void> checkout(QString offerKey);
    QCoro::Task<void> openBillingPortal();
    // Writes the account's export to `path` atomically (the old file stays whole on any failure),
    // mode 0600. True when written.
    QCoro::Task<bool> exportData(QString path);
    // Deletes the account at the backend, then signs out locally with "Your account was
    // deleted." as a notice. True when deleted, also when the backend says the account is gone
    // already (410 ACCOUNT_DELETED, or a 404 with the backend's own error body): an earlier
    // deletion whose reply was lost. On any other failure the snapshot and the sign-in stay.
    // accountDeleted() comes right before that sign-out.
    QCoro::Task<bool> deleteAccount();

public Q_SLOTS:
    // The sign-in changed (a completed sign-in or a sign-out): emits accountChanged with the new
    // user, then reloads. Connected to the AuthStore's accountChanged.
    void handleAccountChange();

Q_SIGNALS:
    void meChanged();
    void isLoadingChanged();
    void errorChanged();
    void needsProfileChanged();
    // After each change of the sign-in, with the new user's id (none when signed out).
    void accountChanged(const std::optional<QString> &userId);
    // The outcome of each load that reached an answer for the current account: the snapshot, or
    // none when nobody is signed in. Emitted after `me` is set and before isLoading turns false.
    void loaded(const std::optional<AccountSnapshot> &me);
    // deleteAccount() deleted the account (or found it gone); the local sign-out follows at once.
    void accountDeleted();

private:
    void setMe(std::optional<AccountSnapshot> me);
    void setIsLoading(bool loading);
    void updateNeedsProfile();
    void setError(std::optional<QString> error);
    // Asks the backend for the offer's checkout page (the billing portal without an offer) and
    // opens it, when the account is still the one signed in.
    QCoro::Task<void> openPage(std::optional<QString> offerKey);

    AuthStore &m_auth;
    BackendClient m_backend;
    UrlOpener m_openUrl;
    std::optional<AccountSnapshot> m_me;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    bool m_needsProfile = false;
    // Counts sign-in changes; a ticket of an older generation is stale.
    quint64 m_generation = 0;
    // The loads it starts by itself (after a sign-in change).
    TaskSet m_tasks;
};

} // namespace daloro
