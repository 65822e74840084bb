/*
 * Turns the account snapshot and the sign-in state into the texts, rows and numbers a QML page
 * binds to, and starts the account's operations on its behalf. The account getters work out their
 * value from the model on each read, so the one changed() signal, forwarded from the model and its
 * store, refreshes them together. The deletion and the two change sheets are local flags instead,
 * announced through sheetsChanged(). Operations run as tasks held in m_tasks, and the coroutines
 * here check after their wait that the page still exists before they touch it.
 */
#include "ui/AccountPageModel.h"

#include "auth/AuthStore.h"
#include "ui/ChangeEmailModel.h"
#include "ui/ChangePasswordModel.h"

#include <QFileInfo>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>

namespace daloro {

namespace {

// The user's own day of a backend instant.
QString dayText(const QDateTime &instant)
{
    // The conversion has to come before date(): 23:30 UTC on January 1 is already January 2 for a
    // user two hours ahead.
    return formatDay(instant.toLocalTime().date());
}

// The price is looked up by key and period together. A missing one becomes an empty string, so the
// row has the same three keys either way.
QVariantMap offerRow(const AccountModel &account, const AccountModel::Offer &offer)
{
    return {{QStringLiteral("key"), offer.key},
            {QStringLiteral("title"), offer.title},
            {QStringLiteral("price"), account.price(offer.key, offer.period).value_or(QString())}};
}

} // namespace

AccountPageModel::AccountPageModel(AccountModel &account, Actions actions, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_actions(std::move(actions))
{
    for (const auto signal :
         {&AccountModel::meChanged, &AccountModel::isLoadingChanged, &AccountModel::errorChanged})
        connect(&account, signal, this, &AccountPageModel::changed);
    // The store is connected as well because signedIn() and email() read its state directly, not
    // the snapshot.
    connect(&account.auth(), &AuthStore::stateChanged, this, &AccountPageModel::changed);
}

AccountPageModel::~AccountPageModel() = default;

bool AccountPageModel::signedIn() const
{
    return m_account.auth().state().isSignedIn();
}

QString AccountPageModel::email() const
{
    return signedIn() ? m_account.auth().state().email() : QString();
}

QString AccountPageModel::subtitle() const
{
    return signedIn() ? tr("Your plan, meeting time and data.") : tr("Not signed in.");
}

QString AccountPageModel::timeLeft() const
{
    if (!m_account.me())
        return QString();
    //: The argument is an amount of meeting time, e.g. "2 hr, 5 min"
    return tr("%1 left").arg(formatMinutes(m_account.me()->usage.speechSecondsRemaining));
}

QString AccountPageModel::usageLine() const
{
    const auto &me = m_account.me();
    if (!me)
        return QString();
    // Bought time counts on top of the plan's: 10800 s of plan and 18000 s extra make an allowance
    // of 28800 s.
    const qint64 allowance = me->plan.speechSeconds + me->usage.speechSecondsExtra;
    //: Meeting time used this period: the time used, the time allowed and the day the period ends,
    //: e.g. "55 min of 3 hr used · resets Jan 1, 2027"
    return tr("%1 of %2 used · resets %3")
        .arg(formatMinutes(me->usage.speechSecondsUsed), formatMinutes(allowance),
             dayText(me->usage.periodEnd));
}

double AccountPageModel::usageFraction() const
{
    const auto &me = m_account.me();
    if (!me)
        return 0.0;
    const qint64 allowance = me->plan.speechSeconds + me->usage.speechSecondsExtra;
    // With 10800 s allowed, 2700 s used gives 0.25 and 12000 s is cut to 10800, giving 1. The
    // divisor is at least 1, so an allowance of 0 gives 0/1 and not a division by zero.
    const double fraction =
        double(std::min(allowance, me->usage.speechSecondsUsed)) / double(std::max<qint64>(allowance, 1));
    // Catches negative figures: an allowance of -5 with 10 used comes out as -5/1 above and
    // becomes 0 here.
    return std::clamp(fraction, 0.0, 1.0);
}

bool AccountPageModel::outOfTime() const
{
    // False without a snapshot, so time that isn't known yet doesn't count as used up.
    return m_account.me() && m_account.me()->usage.speechSecondsRemaining == 0;
}

QString AccountPageModel::subscriptionText(const AccountSnapshot::Subscription &subscription)
{
    const std::optional<QString> day =
        subscription.currentPeriodEnd ? std::optional(dayText(*subscription.currentPeriodEnd)) : std::nullopt;
    // Tested before the status, so a past_due subscription that is also set to end shows its end
    // and not the failed payment.
    if (subscription.cancelAtPeriodEnd) {
        if (day)
            //: The argument is a day; "Free" is the name of the free plan
            return tr("Ends on %1; you'll move to Free then.").arg(*day);
        //: "Free" is the name of the free plan
        return tr("Ends at the end of the period; you'll move to Free then.");
    }
    if (subscription.status == QLatin1String("past_due"))
        return tr("Your last payment failed. Update your card in Manage Billing.");
    if (day)
        //: The argument is a day
        return tr("Renews on %1.").arg(*day);
    return tr("Renews at the end of the period.");
}

QString AccountPageModel::subscriptionLine() const
{
    const auto &me = m_account.me();
    // "canceled" has to be filtered out here: subscriptionText() has no case for it and would
    // announce a renewal.
    if (!me || !me->subscription || me->subscription->status == QLatin1String("canceled"))
        return QString();
    return subscriptionText(*me->subscription);
}

QVariantList AccountPageModel::planOffers() const
{
    QVariantList rows;
    // The snapshot is checked too, so no plans are offered while the user's own plan is still
    // unknown.
    if (!m_account.me() || m_account.hasPaidPlan())
        return rows;
    for (const AccountModel::Offer &offer : AccountModel::Offer::plans())
        rows.append(offerRow(m_account, offer));
    return rows;
}

QVariantMap AccountPageModel::topUpOffer() const
{
    return offerRow(m_account, AccountModel::Offer::topUp());
}

QString AccountPageModel::topUpFooter() const
{
    if (!m_account.me())
        return QString();
    //: The argument is the day the period ends
    return tr("Adds 5 hours until %1.").arg(dayText(m_account.me()->usage.periodEnd));
}

QString AccountPageModel::deleteConsequence() const
{
    if (m_account.hasPaidPlan())
        //: The argument is the plan's name (Pro, Max)
        return tr("Your %1 subscription is cancelled now, without a refund for the rest of the period, and "
                  "any hours left are lost. This can't be undone.")
            .arg(m_account.planName());
    return tr("Your account and any hours left are deleted. This can't be undone.");
}

QString AccountPageModel::exportFileName() const
{
    //: The name offered for the exported account data; ".json" follows it
    return tr("Tovi data") + QStringLiteral(".json");
}

QString AccountPageModel::exportTarget(const QString &path)
{
    // "report" becomes "report.json" and "report.txt" stays. Only the file name counts, so a dot
    // in a folder's name doesn't stop the suffix from being added. An empty path stays empty and
    // doesn't turn into a file called ".json".
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QStringLiteral(".json");
}

void AccountPageModel::setConfirmingDelete(bool confirming)
{
    // Writing the value it already has emits nothing, so a view that writes back what it read
    // can't start a loop of signals.
    if (confirming == m_confirmingDelete)
        return;
    m_confirmingDelete = confirming;
    Q_EMIT sheetsChanged();
}

void AccountPageModel::pageShown()
{
    if (signedIn())
        m_tasks.add(m_account.load());
}

void AccountPageModel::loadPlan()
{
    // Unlike pageShown(), this loads without looking at the sign-in state first.
    m_tasks.add(m_account.load());
}

void AccountPageModel::buy(const QString &offerKey)
{
    m_tasks.add(m_account.checkout(offerKey));
}

void AccountPageModel::manageBilling()
{
    m_tasks.add(m_account.openBillingPortal());
}

void AccountPageModel::signOut()
{
    // Calling an empty std::function throws, so an action the program left unset has to be
    // skipped.
    if (m_actions.signOut)
        m_actions.signOut();
}

void AccountPageModel::signIn()
{
    if (m_actions.requestSignIn)
        m_actions.requestSignIn();
}

void AccountPageModel::exportData()
{
    // The only check of the dialogs: exportFlow() dereferences them without one.
    if (m_actions.dialogs)
        m_tasks.add(exportFlow());
}

QCoro::Task<> AccountPageModel::exportFlow()
{
    QPointer<AccountPageModel> self(this);
    //: The file type offered when saving the exported account data
    SaveRequest request{exportFileName(), tr("JSON (*.json)"), QStringLiteral("json")};
    // Copied into the coroutine's frame, so the dialogs live until the choice is made even if the
    // page and its m_actions go meanwhile.
    const std::shared_ptr<SaveDialogs> dialogs = m_actions.dialogs;
    auto choosing = dialogs->chooseFile(std::move(request));
    const std::optional<QString> chosen = co_await std::move(choosing);
    // `self` comes first because every member is off limits once the page is gone. No choice and
    // an empty path both end the flow quietly.
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    m_tasks.add(m_account.exportData(exportTarget(*chosen)));
}

void AccountPageModel::confirmDeletion()
{
    // Ignores a second confirmation while a deletion runs, and makes sure deletion() has a
    // function to call.
    if (m_deleting || !m_actions.deleteAccount)
        return;
    // Set before deletion() is called: a QCoro task starts running at once, and if it finished
    // without suspending, setting the flag afterwards would leave it stuck at true.
    m_deleting = true;
    Q_EMIT sheetsChanged();
    m_tasks.add(deletion());
}

QCoro::Task<> AccountPageModel::deletion()
{
    QPointer<AccountPageModel> self(this);
    auto deleting = m_actions.deleteAccount();
    // The result is dropped because the flags below are reset the same way for success and
    // failure.
    co_await std::move(deleting);
    if (!self)
        co_return;
    m_deleting = false;
    m_confirmingDelete = false;
    Q_EMIT sheetsChanged();
}

// Opening a sheet that is already open keeps its model and what was typed there. The flag and the
// model are both set before the signal, so a view that reacts to it finds the new model.
template<typename Sheet> void AccountPageModel::openSheet(bool &open, QPointer<Sheet> &sheet)
{
    if (open)
        return;
    open = true;
    // The page is the parent, so a sheet that is never closed is deleted with it.
    sheet = new Sheet(m_account.auth(), this);
    Q_EMIT sheetsChanged();
}

// The pointer isn't reset here: it keeps returning the old model until the deferred deletion
// clears it, so the flag is what tells whether the sheet is open.
template<typename Sheet> void AccountPageModel::closeSheet(bool &open, QPointer<Sheet> &sheet)
{
    if (!open)
        return;
    open = false;
    Q_EMIT sheetsChanged();
    if (sheet)
        sheet->deleteLater();
}

void AccountPageModel::openPasswordSheet()
{
    openSheet(m_changingPassword, m_passwordSheet);
}

void AccountPageModel::closePasswordSheet()
{
    closeSheet(m_changingPassword, m_passwordSheet);
}

void AccountPageModel::openEmailSheet()
{
    openSheet(m_changingEmail, m_emailSheet);
}

void AccountPageModel::closeEmailSheet()
{
    closeSheet(m_changingEmail, m_emailSheet);
}

} // namespace daloro
