#pragma once

#include "core/TaskSet.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace daloro {

class AuthStore;

// The change-password sheet: the two fields, the request and its outcome. The sign-in service
// judges the password; the sheet only checks that the two fields match. Made when the sheet opens
// and deleted when it closes, so the typed passwords go with it; a request still running then ends
// in the store and the log only.
//
// Main thread. The store outlives the sheet.
class ChangePasswordModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account page")
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool saved READ saved NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString doneText READ doneText NOTIFY changed)

public:
    explicit ChangePasswordModel(AuthStore &auth, QObject *parent = nullptr);

    [[nodiscard]] const QString &password() const { return m_password; }
    void setPassword(const QString &password);
    [[nodiscard]] const QString &confirmation() const { return m_confirmation; }
    void setConfirmation(const QString &confirmation);
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] bool saved() const { return m_saved; }
    [[nodiscard]] const QString &error() const { return m_error; }
    // Both fields typed and no request running.
    [[nodiscard]] bool canSave() const;
    // Styled text naming the signed-in address in bold.
    [[nodiscard]] QString doneText() const;

    // Nothing with an empty password or while a request runs; a confirmation that differs (as
    // typed, nothing trimmed) is reported without asking the service.
    Q_INVOKABLE void save();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> change(QString password);

    QPointer<AuthStore> m_auth;
    QString m_password;
    QString m_confirmation;
    bool m_saving = false;
    bool m_saved = false;
    QString m_error;
    TaskSet m_tasks;
};

} // namespace daloro
