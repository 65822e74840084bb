/*
 * Runs one password change at a time: save() checks the fields, marks the request as running and
 * gives change() to m_tasks, and change() awaits the store and turns its result into m_saved or
 * m_error. The QML properties share the single signal changed(), which the store's stateChanged
 * also triggers.
 */
#include "ui/ChangePasswordModel.h"

#include "auth/AuthStore.h"
#include "core/Log.h"
#include "ui/StyledText.h"

namespace daloro {

ChangePasswordModel::ChangePasswordModel(AuthStore &auth, QObject *parent)
    : QObject(parent)
    , m_auth(&auth)
{
    // doneText() reads its address from the store, so a change there must refresh the bindings
    // too.
    connect(&auth, &AuthStore::stateChanged, this, &ChangePasswordModel::changed);
}

void ChangePasswordModel::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    Q_EMIT changed();
}

void ChangePasswordModel::setConfirmation(const QString &confirmation)
{
    if (confirmation == m_confirmation)
        return;
    m_confirmation = confirmation;
    Q_EMIT changed();
}

bool ChangePasswordModel::canSave() const
{
    return !m_password.isEmpty() && !m_confirmation.isEmpty() && !m_saving;
}

QString ChangePasswordModel::doneText() const
{
    const QString address = m_auth && m_auth->state().isSignedIn() ? m_auth->state().email() : QString();
    //: The argument is the signed-in e-mail address; "**" marks around it show it in bold
    return StyledText::marked(tr("Your password was changed. Use it next time you sign in with **%1**."),
                              address);
}

void ChangePasswordModel::save()
{
    if (m_password.isEmpty() || m_saving || !m_auth)
        return;
    if (m_password != m_confirmation) {
        m_error = tr("The passwords don't match.");
        Q_EMIT changed();
        return;
    }
    m_error.clear();
    // Set before the task starts, so that another save() returns early while this one runs.
    m_saving = true;
    Q_EMIT changed();
    m_tasks.add(change(m_password));
}

QCoro::Task<> ChangePasswordModel::change(QString password)
{
    // The sheet may be deleted during the await, so members are touched afterwards only while self
    // is set; the log line before that check uses none.
    QPointer<ChangePasswordModel> self(this);
    auto changing = m_auth->changePassword(std::move(password));
    const auto changed = co_await std::move(changing);
    if (!changed)
        qCCritical(Log::account).noquote() << "changing the password failed:" << changed.error().message();
    if (!self)
        co_return;
    if (changed)
        m_saved = true;
    else
        m_error = changed.error().message();
    m_saving = false;
    Q_EMIT this->changed();
}

} // namespace daloro
