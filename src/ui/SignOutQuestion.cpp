#include "ui/SignOutQuestion.h"

#include "core/OutsideText.h"

namespace daloro {

SignOutQuestion::SignOutQuestion(QObject *parent)
    : QObject(parent)
{}

void SignOutQuestion::ask(const QString &reason)
{
    const QString plain = plainOutsideText(reason);
    if (plain == m_reason)
        return;
    m_reason = plain;
    Q_EMIT changed();
}

QString SignOutQuestion::title() const
{
    //: Title of the question a sign-out asks when the saved voices could not be saved
    return tr("Sign out without saving your voices?");
}

QString SignOutQuestion::message() const
{
    //: The sign-out question when the saved voices could not be saved; the argument is the system's
    //: reason, such as “No space left on device”
    return tr("Tovi? couldn't save your voices: %1. If you sign out now, the voices it couldn't save are "
              "lost.")
        .arg(m_reason);
}

void SignOutQuestion::answer(Answer answer)
{
    Q_EMIT answered(answer);
}

} // namespace daloro
