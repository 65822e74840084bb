#include "ui/QuitQuestion.h"

#include "core/OutsideText.h"

namespace daloro {

QuitQuestion::QuitQuestion(QObject *parent)
    : QObject(parent)
{}

void QuitQuestion::ask(bool listening, const std::optional<QString> &unsavedReason)
{
    if (!listening && !unsavedReason)
        return;
    const std::optional<QString> reason =
        unsavedReason ? std::optional<QString>(plainOutsideText(*unsavedReason)) : std::nullopt;
    if (listening == m_listening && reason == m_unsavedReason)
        return;
    m_listening = listening;
    m_unsavedReason = reason;
    Q_EMIT changed();
}

QString QuitQuestion::title() const
{
    if (m_listening)
        //: Title of the quit question while listening
        return tr("Stop listening and quit?");
    //: Title of the quit question when a meeting could not be saved
    return tr("Quit without saving?");
}

QString QuitQuestion::message() const
{
    if (!m_unsavedReason)
        //: The quit question while listening: quitting stops listening and keeps the meeting
        return tr("The transcript is saved in Meeting History.");
    //: The quit question when a meeting could not be saved; the argument is the system's reason,
    //: such as “No space left on device”
    return tr("Tovi? couldn't save to Meeting History: %1. If you quit now, what isn't saved is lost.")
        .arg(*m_unsavedReason);
}

void QuitQuestion::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT changed();
}

void QuitQuestion::answer(Answer answer)
{
    if (m_busy)
        return;
    Q_EMIT answered(answer);
}

} // namespace daloro
