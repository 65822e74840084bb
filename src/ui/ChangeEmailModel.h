#pragma once

#include "auth/AuthError.h"
#include "core/Result.h"
#include "core/TaskSet.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace daloro {

class AuthStore;

// The change-e-mail sheet. The change in progress is the store's (it outlives the sheet and a
// restart), so the sheet's step follows the store: the new address to type, then the code that
// both addresses receive, then done once the store completes the change. Made when the sheet opens
// (which refreshes the pending change, so a change finished elsewhere shows as done) and deleted
// when it closes.
//
// Main thread. The store outlives the sheet.
class ChangeEmailModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account page")
    Q_PROPERTY(daloro::ChangeEmailModel::Step step READ step NOTIFY changed)
    Q_PROPERTY(QString newEmail READ newEmail WRITE setNewEmail NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QString error READ shownError NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)

public:
    enum class Step { Address, Confirmation, Done };
    Q_ENUM(Step)

    explicit ChangeEmailModel(AuthStore &auth, QObject *parent = nullptr);

    [[nodiscard]] Step step() const;
    [[nodiscard]] const QString &newEmail() const { return m_newEmail; }
    void setNewEmail(const QString &email);
    [[nodiscard]] const QString &code() const { return m_code; }
    void setCode(const QString &code);
    [[nodiscard]] bool working() const { return m_working; }
    // The address the account uses once the change completed; none before.
    [[nodiscard]] const std::optional<QString> &changedTo() const { return m_changedTo; }
    // The sheet's own failure, else (on the confirmation step) the pending change's failed link.
    [[nodiscard]] QString shownError() const;
    // The step's explanation, styled text with the addresses in bold.
    [[nodiscard]] QString message() const;
    [[nodiscard]] bool canSend() const { return !m_newEmail.isEmpty() && !m_working; }
    [[nodiscard]] bool canConfirm() const { return !m_code.isEmpty() && !m_working; }

    // Asks the store to mail the new address (as typed: the store trims and checks it).
    Q_INVOKABLE void sendCode();
    // Hands the code as typed to the store; an accepted code empties the field.
    Q_INVOKABLE void confirm();
    // Back to the address step with the typed address kept; the mailed request is not withdrawn.
    Q_INVOKABLE void useDifferentEmail();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QString currentAddress() const;
    using Operation = std::function<QCoro::Task<Result<void, AuthError>>(AuthStore &)>;
    // One request at a time: clears the error, runs `operation`, and on failure logs it and shows
    // its text. `accepted` runs after a success.
    void run(Operation operation, std::function<void()> accepted = {});
    QCoro::Task<> running(Operation operation, std::function<void()> accepted);
    void pendingChanged();
    // After the pending change went away: done once the account signs in with its address.
    void judgeCleared();

    QPointer<AuthStore> m_auth;
    QString m_newEmail;
    QString m_code;
    bool m_working = false;
    std::optional<QString> m_changedTo;
    QString m_error;
    // The pending change's address as last seen, to tell when it goes.
    std::optional<QString> m_pendingAddress;
    // The address of the pending change that just went, until the store signs in with it (done).
    // The store clears the change before it stores the new sign-in, and storing waits for the
    // keyring in a local event loop: the other events of that loop's turn run in between, so the
    // sign-in is awaited rather than judged on a later turn. A sign-out, a new change and "Use a
    // Different Email" end the wait.
    std::optional<QString> m_clearedFrom;
    TaskSet m_tasks;
};

} // namespace daloro
