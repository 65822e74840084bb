/*
 * Leads the user through changing the account's e-mail address: entering the new one, confirming
 * it, and seeing it done. The pending change lives in the auth store, and step() derives the
 * current step from it on each read. Requests go through run(), one at a time, into the running()
 * coroutine. Completion is inferred, not reported: when the store drops its pending change,
 * pendingChanged() notes the address, and judgeCleared() calls the change done once the signed-in
 * address matches it.
 */
#include "ui/ChangeEmailModel.h"

#include "auth/AuthStore.h"
#include "core/Log.h"
#include "ui/StyledText.h"

namespace daloro {

ChangeEmailModel::ChangeEmailModel(AuthStore &auth, QObject *parent)
    : QObject(parent)
    , m_auth(&auth)
{
    // Takes over a change that was pending before this model existed, so that its later clearing
    // has an address to compare with.
    if (const auto &pending = auth.emailChange())
        m_pendingAddress = pending->email;
    connect(&auth, &AuthStore::stateChanged, this, [this] {
        // The pending change may be cleared before the store's state carries the new address, so
        // the match is tried again on each state change.
        judgeCleared();
        Q_EMIT changed();
    });
    connect(&auth, &AuthStore::emailChangeChanged, this, &ChangeEmailModel::pendingChanged);
    // A change both addresses confirmed in a browser or on another device shows as done.
    m_tasks.add(auth.refreshPendingEmailChange());
}

QString ChangeEmailModel::currentAddress() const
{
    return m_auth && m_auth->state().isSignedIn() ? m_auth->state().email() : QString();
}

ChangeEmailModel::Step ChangeEmailModel::step() const
{
    // Done outranks a pending change. message() relies on these steps: it dereferences m_changedTo
    // only in Done, and the store's pending change only in Confirmation.
    if (m_changedTo)
        return Step::Done;
    if (m_auth && m_auth->emailChange())
        return Step::Confirmation;
    return Step::Address;
}

void ChangeEmailModel::setNewEmail(const QString &email)
{
    if (email == m_newEmail)
        return;
    m_newEmail = email;
    Q_EMIT changed();
}

void ChangeEmailModel::setCode(const QString &code)
{
    if (code == m_code)
        return;
    m_code = code;
    Q_EMIT changed();
}

QString ChangeEmailModel::shownError() const
{
    // The error of the last request made here hides the one kept with the pending change.
    if (!m_error.isEmpty())
        return m_error;
    if (step() == Step::Confirmation)
        return m_auth->emailChange()->error.value_or(QString());
    return QString();
}

QString ChangeEmailModel::message() const
{
    switch (step()) {
    case Step::Done:
        //: The argument is the account's new e-mail address; "**" marks show it in bold
        return StyledText::marked(tr("Your account now uses **%1**. Sign in with it from now on."),
                                  *m_changedTo);
    case Step::Confirmation: {
        const auto &pending = *m_auth->emailChange();
        if (pending.halfConfirmed)
            //: The arguments are the new and the current e-mail address; "**" marks show them in bold
            return StyledText::marked(tr("One of the two is confirmed. Now open the link in the other email, "
                                         "or type its code here. One went to **%1** and one to **%2**."),
                                      pending.email, currentAddress());
        //: The arguments are the new and the current e-mail address; "**" marks show them in bold
        return StyledText::marked(tr("We sent a link and code to **%1**. Open the link on this computer, or "
                                     "type the code here. If **%2** gets an email too, open that one as "
                                     "well: both addresses have to confirm."),
                                  pending.email, currentAddress());
    }
    case Step::Address:
        break;
    }
    //: The argument is the current e-mail address; "**" marks show it in bold
    return StyledText::marked(tr("Currently **%1**. We'll email a code to the new address to confirm it."),
                              currentAddress());
}

void ChangeEmailModel::sendCode()
{
    if (m_newEmail.isEmpty())
        return;
    run([email = m_newEmail](AuthStore &auth) { return auth.requestEmailChange(email); });
}

void ChangeEmailModel::confirm()
{
    if (m_code.isEmpty())
        return;
    // The code is cleared only on success, so a refused one stays in the field to be corrected.
    run([code = m_code](AuthStore &auth) { return auth.confirmEmailChange(code); },
        [this] { setCode(QString()); });
}

void ChangeEmailModel::useDifferentEmail()
{
    m_code.clear();
    m_error.clear();
    Q_EMIT changed();
    if (m_auth)
        m_auth->setEmailChange(std::nullopt);
    // Has to follow setEmailChange(): the signal of the dropped change makes pendingChanged() note
    // the abandoned address, which could otherwise pass for a finished change later.
    m_clearedFrom.reset();
}

void ChangeEmailModel::run(Operation operation, std::function<void()> accepted)
{
    // A request made while another runs is dropped, not queued. The check of m_auth also covers
    // the dereference in running().
    if (m_working || !m_auth)
        return;
    m_error.clear();
    m_working = true;
    Q_EMIT changed();
    m_tasks.add(running(std::move(operation), std::move(accepted)));
}

QCoro::Task<> ChangeEmailModel::running(Operation operation, std::function<void()> accepted)
{
    QPointer<ChangeEmailModel> self(this);
    // The operation is a by-value parameter kept in the coroutine's frame, so the address or code
    // it captured lives until the wait ends.
    auto working = operation(*m_auth);
    const auto done = co_await std::move(working);
    // Logged before the check of `self`, so a failure is recorded even when the sheet has closed.
    if (!done)
        qCCritical(Log::account).noquote() << "changing the email failed:" << done.error().message();
    if (!self)
        co_return;
    // Reset before accepted(), which can emit changed() through setCode(), so views already see
    // the model idle then.
    m_working = false;
    if (!done)
        m_error = done.error().message();
    else if (accepted)
        accepted();
    Q_EMIT changed();
}

void ChangeEmailModel::pendingChanged()
{
    const std::optional<QString> from = std::exchange(
        m_pendingAddress,
        m_auth && m_auth->emailChange() ? std::optional(m_auth->emailChange()->email) : std::nullopt);
    // Only going from a pending address to none is noted. A new change, or one address replaced by
    // another, forgets any earlier note.
    m_clearedFrom = from && !m_pendingAddress ? from : std::nullopt;
    judgeCleared();
    Q_EMIT changed();
}

// Emits nothing itself: both callers emit changed() afterwards.
void ChangeEmailModel::judgeCleared()
{
    if (!m_clearedFrom || !m_auth)
        return;
    // The change went away with the sign-out, so a later sign-in must not count as its completion.
    if (!m_auth->state().isSignedIn()) {
        m_clearedFrom.reset();
        return;
    }
    const QString &email = m_auth->state().email();
    // Capitals don't matter in the comparison. On a mismatch the note is kept for the next state
    // change.
    if (email.compare(*m_clearedFrom, Qt::CaseInsensitive) != 0)
        return;
    m_clearedFrom.reset();
    m_changedTo = email;
}

} // namespace daloro
