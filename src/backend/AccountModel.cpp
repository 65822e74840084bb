#include "backend/AccountModel.h"

#include "auth/AuthStore.h"
#include "core/AppConfig.h"
#include "core/Log.h"
#include "core/MeetingLanguage.h"
#include "core/SafeFile.h"
#include "core/TimeTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <unicode/dtptngen.h>
#include <unicode/localpointer.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/ucurr.h>

#include <memory>
#include <string>
#include <vector>

namespace daloro {

namespace {

// A locale name ("en-JP", "de_DE") as ICU's locale; ICU falls back through its own data for a
// pair it has no locale of, keeping the region's own preferences.
icu::Locale icuLocale(const QString &name)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(QString(name).replace(u'_', u'-').toStdString(), status);
    return U_SUCCESS(status) ? locale : icu::Locale::getRoot();
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text.getBuffer()), text.length());
}

QString formatInteger(qint64 value, const QString &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        icu::number::NumberFormatter::withLocale(icuLocale(locale)).formatInt(value, status).toString(status);
    return U_SUCCESS(status) ? fromIcu(text) : QString::number(value);
}

// `amount` minor units as an exact decimal number with `digits` fraction digits: 1450, 2 -> "14.50".
std::string decimalText(qint64 amount, int digits)
{
    const bool negative = amount < 0;
    // Through unsigned, so that the most negative amount has a magnitude too.
    std::string magnitude = std::to_string(negative ? 0 - quint64(amount) : quint64(amount));
    if (digits > 0) {
        if (magnitude.size() <= size_t(digits))
            magnitude.insert(0, size_t(digits) + 1 - magnitude.size(), '0');
        magnitude.insert(magnitude.size() - size_t(digits), 1, '.');
    }
    return negative ? '-' + magnitude : magnitude;
}

bool isWhole(qint64 amount, int digits)
{
    qint64 unit = 1;
    for (int i = 0; i < digits; ++i)
        unit *= 10;
    return amount % unit == 0;
}

// The formatted amount of a currency, or none when ICU cannot read the code.
std::optional<QString> formatAmount(qint64 amount, const QString &currency, const QString &locale)
{
    const std::u16string code = currency.toUpper().toStdU16String();
    if (code.size() != 3)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::CurrencyUnit unit(code.c_str(), status);
    // The currency's minor-unit digits: 2 for most, 0 for the yen, 3 for the dinars.
    const int32_t digits = ucurr_getDefaultFractionDigits(code.c_str(), &status);
    if (U_FAILURE(status) || digits < 0 || digits > 6)
        return std::nullopt;
    // A fraction is written with every minor digit ("14.50", never "14.5"); a whole amount with
    // none ("119").
    const auto precision = isWhole(amount, digits) ? icu::number::Precision::integer()
                                                   : icu::number::Precision::fixedFraction(digits);
    const std::string decimal = decimalText(amount, digits);
    const icu::UnicodeString text =
        icu::number::NumberFormatter::withLocale(icuLocale(locale))
            .unit(unit)
            .precision(precision)
            .formatDecimal(icu::StringPiece(decimal.data(), int32_t(decimal.size())), status)
            .toString(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromIcu(text);
}

QString accountDeletedText()
{
    return AccountModel::tr("Your account was deleted.");
}

// Whether a failed deletion says the account is gone at the backend already. A deletion whose reply
// was lost (a time-out after the backend acted) leaves an account that answers every request, a
// new deletion included, with 410 ACCOUNT_DELETED; refusing that as a failure would keep the
// sign-in and the data here for ever. A 404 counts only in the backend's own words: a bare one
// comes from a proxy or a wrong address, and says nothing about the account.
bool goneAlready(const BackendError &error)
{
    if (error.status() == 410 && error.code() == QLatin1String("ACCOUNT_DELETED"))
        return true;
    return error.status() == 404 && error.isBackendsOwn();
}

QCoro::Task<Result<QString, AuthError>> tokenOf(QPointer<AuthStore> auth, bool forceRefresh)
{
    if (!auth)
        co_return fail(AuthError::signedOut());
    auto fetching = auth->accessToken(forceRefresh);
    auto token = co_await std::move(fetching);
    co_return token;
}

} // namespace

QString formatMinutes(qint64 seconds, const QString &locale)
{
    return formatHoursMinutes(seconds, locale, DurationWidth::abbreviated);
}

QString formatMinutes(qint64 seconds)
{
    return formatMinutes(seconds, uiFormatsLocaleName());
}

QString formatDay(QDate day, const QString &locale)
{
    if (!day.isValid())
        return QString();
    const icu::Locale icu = icuLocale(locale);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> patterns(
        icu::DateTimePatternGenerator::createInstance(icu, status));
    const icu::UnicodeString pattern = U_SUCCESS(status)
                                           ? patterns->getBestPattern(icu::UnicodeString(u"yMMMd"), status)
                                           : icu::UnicodeString();
    icu::SimpleDateFormat format(pattern, icu, status);
    if (U_FAILURE(status)) {
        qCWarning(Log::account).noquote() << "formatting a date failed:" << u_errorName(status);
        return day.toString(Qt::ISODate);
    }
    // The day is already the user's: formatted at its noon in UTC, it cannot move to a neighbour.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    const QDateTime noon(day, QTime(12, 0), Qt::UTC);
    icu::UnicodeString text;
    format.format(UDate(noon.toMSecsSinceEpoch()), text);
    return fromIcu(text);
}

QString formatDay(QDate day)
{
    return formatDay(day, uiFormatsLocaleName());
}

QList<AccountModel::Offer> AccountModel::Offer::plans()
{
    //: A plan billed monthly; the argument is the plan name (Pro, Max), which stays in English
    const QString monthly = tr("%1, monthly");
    //: A plan billed yearly; the argument is the plan name (Pro, Max), which stays in English
    const QString yearly = tr("%1, yearly");
    const QString pro = QStringLiteral("Pro");
    const QString max = QStringLiteral("Max");
    return {
        {QStringLiteral("pro_monthly"), monthly.arg(pro), Period::month},
        {QStringLiteral("pro_annual"), yearly.arg(pro), Period::year},
        {QStringLiteral("max_monthly"), monthly.arg(max), Period::month},
        {QStringLiteral("max_annual"), yearly.arg(max), Period::year},
    };
}

AccountModel::Offer AccountModel::Offer::topUp()
{
    //: An offer: 5 hours of meeting time on top of the plan
    return {QStringLiteral("topup_5h"), tr("5 more hours"), Period::once};
}

AccountModel::AccountModel(AuthStore &auth, BackendClient backend, UrlOpener openUrl, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_backend(std::move(backend))
    , m_openUrl(std::move(openUrl))
{
    // Completed sign-ins and sign-outs; a restored session is the account the model starts with.
    // Direct: a sign-out's caller relies on the account having switched when it returns.
    connect(&m_auth, &AuthStore::accountChanged, this, &AccountModel::handleAccountChange,
            Qt::DirectConnection);
    connect(&m_auth, &AuthStore::stateChanged, this, [this] {
        const bool needs = needsProfile();
        if (needs != m_needsProfile) {
            m_needsProfile = needs;
            Q_EMIT needsProfileChanged();
        }
    });
}

BackendClient AccountModel::defaultClient(const AppConfig &config, AuthStore &auth, QSettings &settings)
{
    return BackendClient(
        config.apiBaseUrl(),
        [store = QPointer<AuthStore>(&auth)](bool forceRefresh) { return tokenOf(store, forceRefresh); },
        BackendClient::deviceId(settings));
}

bool AccountModel::needsProfile() const
{
    return m_auth.state().isSignedIn() && m_me && !m_me->user.profile;
}

QString AccountModel::planName() const
{
    if (!m_me)
        return QString();
    if (m_me->plan.name == QLatin1String("pro"))
        return QStringLiteral("Pro");
    if (m_me->plan.name == QLatin1String("max"))
        return QStringLiteral("Max");
    if (m_me->plan.name == QLatin1String("free") || m_me->plan.name.isEmpty())
        return QStringLiteral("Free");
    // A plan this version does not know is paid (hasPaidPlan): calling it "Free" would contradict
    // the billing button beside it. Its name is shown as the backend sent it.
    QString name = m_me->plan.name;
    name.replace(0, 1, name.at(0).toUpper());
    return name;
}

bool AccountModel::hasPaidPlan() const
{
    return m_me && m_me->plan.name != QLatin1String("free");
}

std::optional<QString> AccountModel::price(const QString &offerKey, Offer::Period period) const
{
    if (!m_me || !m_me->offers)
        return std::nullopt;
    for (const AccountSnapshot::Price &offer : *m_me->offers) {
        if (offer.key == offerKey)
            return formatPrice(offer.amount, offer.currency, period);
    }
    return std::nullopt;
}

QString AccountModel::formatPrice(qint64 amount, const QString &currency, Offer::Period period,
                                  const QString &locale)
{
    // A code ICU cannot read still shows the amount, with the code beside it.
    const QString amountText = formatAmount(amount, currency, locale)
                                   .value_or(formatInteger(amount, locale) + u' ' + currency.toUpper());
    switch (period) {
    case Offer::Period::month:
        //: A subscription price, e.g. “$14.99 / month”
        return tr("%1 / month").arg(amountText);
    case Offer::Period::year:
        //: A subscription price, e.g. “$119 / year”
        return tr("%1 / year").arg(amountText);
    case Offer::Period::once:
        break;
    }
    return amountText;
}

QString AccountModel::formatPrice(qint64 amount, const QString &currency, Offer::Period period)
{
    return formatPrice(amount, currency, period, uiFormatsLocaleName());
}

AccountModel::Ticket AccountModel::ticket() const
{
    return Ticket{m_generation, m_auth.userId()};
}

bool AccountModel::isCurrent(const Ticket &ticket) const
{
    return ticket == this->ticket();
}

void AccountModel::handleAccountChange()
{
    ++m_generation;
    QPointer<AccountModel> self(this);
    Q_EMIT accountChanged(m_auth.userId());
    if (self)
        m_tasks.add(load());
}

QCoro::Task<void> AccountModel::load()
{
    QPointer<AccountModel> self(this);
    if (!m_auth.state().isSignedIn()) {
        setMe(std::nullopt);
        Q_EMIT loaded(std::nullopt);
        co_return;
    }
    const Ticket startedFor = ticket();
    setIsLoading(true);
    const BackendClient backend = m_backend;
    // The request goes with this model: nobody would read its answer, and a request left on its
    // way would keep the client, its connections and this task's frames until it ended. The
    // abort resumes this task while the model is being destroyed: it then touches nothing.
    const std::shared_ptr<Cancellation> ending = m_tasks.cancellation();
    auto fetching = backend.fetchAccountSnapshot(ending);
    auto snapshot = co_await std::move(fetching);
    if (!self || ending->isCancelled())
        co_return;
    if (!isCurrent(startedFor)) {
        // The answer is another account's: the current account's own load reports.
        setIsLoading(false);
        co_return;
    }
    if (snapshot) {
        setMe(*snapshot);
        setError(std::nullopt);
        Q_EMIT loaded(m_me);
        if (self)
            setIsLoading(false);
        co_return;
    }
    qCCritical(Log::account).noquote() << "loading the account failed:" << snapshot.error().message();
    if (!handleAccountDeleted(snapshot.error()))
        setError(snapshot.error().message());
    if (self)
        setIsLoading(false);
}

bool AccountModel::handleAccountDeleted(const BackendError &error)
{
    if (error.code() != QLatin1String("ACCOUNT_DELETED"))
        return false;
    setMe(std::nullopt);
    m_auth.signOutLocally(accountDeletedText());
    return true;
}

void AccountModel::replaceProfile(const UserProfile &profile)
{
    if (!m_me)
        return;
    m_me->user.profile = profile;
    Q_EMIT meChanged();
    updateNeedsProfile();
}

QCoro::Task<void> AccountModel::checkout(QString offerKey)
{
    return openPage(std::move(offerKey));
}

QCoro::Task<void> AccountModel::openBillingPortal()
{
    return openPage(std::nullopt);
}

QCoro::Task<void> AccountModel::openPage(std::optional<QString> offerKey)
{
    QPointer<AccountModel> self(this);
    setError(std::nullopt);
    const Ticket startedFor = ticket();
    const BackendClient backend = m_backend;
    auto asking = offerKey ? backend.checkout(*offerKey) : backend.billingPortal();
    auto page = co_await std::move(asking);
    if (!self || !isCurrent(startedFor))
        co_return;
    if (!page) {
        setError(page.error().message());
        co_return;
    }
    if (m_openUrl)
        m_openUrl(*page);
}

QCoro::Task<bool> AccountModel::exportData(QString path)
{
    QPointer<AccountModel> self(this);
    setError(std::nullopt);
    const Ticket startedFor = ticket();
    const BackendClient backend = m_backend;
    auto fetching = backend.exportData();
    auto bytes = co_await std::move(fetching);
    if (!self || !isCurrent(startedFor))
        co_return false;
    //: The argument says why, e.g. "The server took too long to answer."
    const QString failed = tr("Couldn't export your data: %1");
    if (!bytes) {
        setError(failed.arg(bytes.error().message()));
        co_return false;
    }
    const auto written = SafeFile::writeChosen(path, *bytes);
    if (!written) {
        qCWarning(Log::account).noquote() << "writing the export failed:" << written.error();
        setError(failed.arg(written.error()));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> AccountModel::deleteAccount()
{
    QPointer<AccountModel> self(this);
    setError(std::nullopt);
    const Ticket startedFor = ticket();
    const BackendClient backend = m_backend;
    auto deleting = backend.deleteAccount();
    auto deleted = co_await std::move(deleting);
    if (!self || !isCurrent(startedFor))
        co_return false;
    if (!deleted && !goneAlready(deleted.error())) {
        //: The argument says why, e.g. "The server took too long to answer."
        setError(tr("Couldn't delete your account: %1").arg(deleted.error().message()));
        co_return false;
    }
    if (deleted)
        qCInfo(Log::account) << "account deleted";
    else
        qCInfo(Log::account).noquote() << "account deleted already:" << deleted.error().code();
    setMe(std::nullopt);
    Q_EMIT accountDeleted();
    // The user asked for this: a notice, not the red row of an account deleted elsewhere.
    m_auth.signOutLocally(accountDeletedText(), AuthStore::MessageKind::notice);
    co_return true;
}

void AccountModel::setMe(std::optional<AccountSnapshot> me)
{
    if (me == m_me)
        return;
    m_me = std::move(me);
    Q_EMIT meChanged();
    updateNeedsProfile();
}

void AccountModel::updateNeedsProfile()
{
    const bool needs = needsProfile();
    if (needs != m_needsProfile) {
        m_needsProfile = needs;
        Q_EMIT needsProfileChanged();
    }
}

void AccountModel::setIsLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void AccountModel::setError(std::optional<QString> error)
{
    if (error == m_error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

} // namespace daloro
