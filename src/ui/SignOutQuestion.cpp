#include "ui/SignOutQuestion.h"

#include "core/OutsideText.h"

namespace daloro {

SignOutQuestion::SignOutQuestion(QObject *parent)
    : QObject(parent)
{}

void SignOutQuestion::ask(const QString &reason, bool signedOut)
{
    const QString plain = plainOutsideText(reason);
    if (plain == m_reason && signedOut == m_signedOut)
        return;
    m_reason = plain;
    m_signedOut = signedOut;
    Q_EMIT changed();
}

QString SignOutQuestion::title() const
{
    if (m_signedOut)
        //: Title of the question asked when Tovi? was signed out (the session expired) while the saved
        //: voices could not be saved
        return tr("Go on without saving your voices?");
    //: Title of the question a sign-out asks when the saved voices could not be saved
    return tr("Sign out without saving your voices?");
}

QString SignOutQuestion::message() const
{
    if (m_signedOut)
        //: The question asked when Tovi? was signed out (the session expired) while the saved voices
        //: could not be saved; the argument is the system's reason, such as “No space left on device”
        return tr("You were signed out, and Tovi? couldn't save your voices: %1. If you go on, the voices "
                  "it couldn't save are lost.")
            .arg(m_reason);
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
