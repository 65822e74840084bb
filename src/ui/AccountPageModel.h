#pragma once

#include "backend/AccountModel.h"
#include "core/TaskSet.h"
#include "ui/ChangeEmailModel.h"
#include "ui/ChangePasswordModel.h"
#include "ui/SaveToFile.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace daloro {

// The settings window's Account page over the account model: the plan and this period's meeting
// time, the offers, billing, the account's address with the change sheets, sign-out, the data
// export and the account's deletion; signed out, a prompt that opens the sign-in window. Every
// failure of the account's operations reaches the page through the account model's error.
//
// The snapshot is loaded each time the page shows. Nothing the page starts is cancelled when it
// hides: a load that a tab switch interrupted would otherwise end as a failure the user never
// caused.
//
// Main thread. The account model (and its store) outlive the page.
class AccountPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool hasSnapshot READ hasSnapshot NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString planName READ planName NOTIFY changed)
    Q_PROPERTY(bool hasPaidPlan READ hasPaidPlan NOTIFY changed)
    Q_PROPERTY(QString timeLeft READ timeLeft NOTIFY changed)
    Q_PROPERTY(QString usageLine READ usageLine NOTIFY changed)
    Q_PROPERTY(double usageFraction READ usageFraction NOTIFY changed)
    Q_PROPERTY(bool outOfTime READ outOfTime NOTIFY changed)
    Q_PROPERTY(QString subscriptionLine READ subscriptionLine NOTIFY changed)
    Q_PROPERTY(QVariantList planOffers READ planOffers NOTIFY changed)
    Q_PROPERTY(QVariantMap topUpOffer READ topUpOffer NOTIFY changed)
    Q_PROPERTY(QString topUpFooter READ topUpFooter NOTIFY changed)
    Q_PROPERTY(QString deleteConsequence READ deleteConsequence NOTIFY changed)
    Q_PROPERTY(QString exportFileName READ exportFileName CONSTANT)
    Q_PROPERTY(bool deleting READ deleting NOTIFY sheetsChanged)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete WRITE setConfirmingDelete NOTIFY sheetsChanged)
    Q_PROPERTY(bool changingPassword READ changingPassword NOTIFY sheetsChanged)
    Q_PROPERTY(bool changingEmail READ changingEmail NOTIFY sheetsChanged)
    Q_PROPERTY(daloro::ChangePasswordModel *passwordSheet READ passwordSheet NOTIFY sheetsChanged)
    Q_PROPERTY(daloro::ChangeEmailModel *emailSheet READ emailSheet NOTIFY sheetsChanged)

public:
    // The program's actions: sign out (returns at once), delete the account on the service and on
    // this computer (true when deleted), bring up the sign-in window.
    struct Actions
    {
        std::function<void()> signOut;
        std::function<QCoro::Task<bool>()> deleteAccount;
        std::function<void()> requestSignIn;
        // Where the export goes: the save dialog (the program gives the desktop's).
        std::shared_ptr<SaveDialogs> dialogs;
    };

    AccountPageModel(AccountModel &account, Actions actions, QObject *parent = nullptr);
    ~AccountPageModel() override;

    [[nodiscard]] bool signedIn() const;
    // The signed-in address; empty otherwise.
    [[nodiscard]] QString email() const;
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] bool hasSnapshot() const { return m_account.hasAccount(); }
    [[nodiscard]] bool loading() const { return m_account.isLoading(); }
    [[nodiscard]] QString error() const { return m_account.errorText(); }
    [[nodiscard]] QString planName() const { return m_account.planName(); }
    [[nodiscard]] bool hasPaidPlan() const { return m_account.hasPaidPlan(); }
    // "2 hr, 5 min left".
    [[nodiscard]] QString timeLeft() const;
    // "55 min of 3 hr used · resets Jan 1, 2027".
    [[nodiscard]] QString usageLine() const;
    // What the bar fills: the time used of the plan's and the bought time, 0 to 1 whatever the
    // backend's figures (none, or negative ones, give 0; more than allowed gives 1).
    [[nodiscard]] double usageFraction() const;
    // No time left: the bar is drawn in red.
    [[nodiscard]] bool outOfTime() const;
    // Under the usage while a subscription runs (any status but "canceled"); empty otherwise.
    [[nodiscard]] QString subscriptionLine() const;
    // The four plan offers ({key, title, price}; price empty when the backend sent none), offered
    // only on the free plan; empty on a paid one.
    [[nodiscard]] QVariantList planOffers() const;
    [[nodiscard]] QVariantMap topUpOffer() const;
    [[nodiscard]] QString topUpFooter() const;
    [[nodiscard]] QString deleteConsequence() const;
    // "Tovi data.json".
    [[nodiscard]] QString exportFileName() const;
    [[nodiscard]] bool deleting() const { return m_deleting; }
    [[nodiscard]] bool confirmingDelete() const { return m_confirmingDelete; }
    void setConfirmingDelete(bool confirming);
    // Whether a change sheet is open, and its model: made when the sheet opens and deleted (on the
    // next event-loop turn, once the view let go of it) when it closes, so no typed password, code
    // or address outlives the sheet.
    [[nodiscard]] bool changingPassword() const { return m_changingPassword; }
    [[nodiscard]] bool changingEmail() const { return m_changingEmail; }
    [[nodiscard]] ChangePasswordModel *passwordSheet() const { return m_passwordSheet; }
    [[nodiscard]] ChangeEmailModel *emailSheet() const { return m_emailSheet; }

    // The subscription line for one subscription, by the first rule that applies: ending at the
    // period's end, a failed payment, renewal.
    [[nodiscard]] static QString subscriptionText(const AccountSnapshot::Subscription &subscription);
    // The export's target: `path`, with ".json" added when the chosen name has no suffix.
    [[nodiscard]] static QString exportTarget(const QString &path);

    // The page came on screen: loads the snapshot when someone is signed in.
    Q_INVOKABLE void pageShown();
    Q_INVOKABLE void loadPlan();
    Q_INVOKABLE void buy(const QString &offerKey);
    Q_INVOKABLE void manageBilling();
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void signIn();
    // Asks where to save, then exports there; a cancelled choice does nothing.
    Q_INVOKABLE void exportData();
    // "Delete Account" in the confirmation: runs the deletion; when it ends, whatever its outcome,
    // `deleting` and the confirmation go.
    Q_INVOKABLE void confirmDeletion();
    Q_INVOKABLE void openPasswordSheet();
    Q_INVOKABLE void closePasswordSheet();
    Q_INVOKABLE void openEmailSheet();
    Q_INVOKABLE void closeEmailSheet();

Q_SIGNALS:
    void changed();
    void sheetsChanged();

private:
    QCoro::Task<> exportFlow();
    QCoro::Task<> deletion();
    // A sheet's model is made as it opens, and let go (deleted once the view no longer holds it)
    // as it closes.
    template<typename Sheet> void openSheet(bool &open, QPointer<Sheet> &sheet);
    template<typename Sheet> void closeSheet(bool &open, QPointer<Sheet> &sheet);

    AccountModel &m_account;
    Actions m_actions;
    bool m_deleting = false;
    bool m_confirmingDelete = false;
    bool m_changingPassword = false;
    bool m_changingEmail = false;
    QPointer<ChangePasswordModel> m_passwordSheet;
    QPointer<ChangeEmailModel> m_emailSheet;
    // Everything the page started; nothing is cancelled when it goes (the tasks re-check it).
    TaskSet m_tasks;
};

} // namespace daloro
