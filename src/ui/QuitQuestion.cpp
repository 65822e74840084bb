#include "ui/QuitQuestion.h"

#include "core/OutsideText.h"

#include <QStringList>

namespace daloro {

namespace {

std::optional<QString> plainReason(const std::optional<QString> &reason)
{
    return reason ? std::optional<QString>(plainOutsideText(*reason)) : std::nullopt;
}

} // namespace

QuitQuestion::QuitQuestion(QObject *parent)
    : QObject(parent)
{}

void QuitQuestion::ask(bool listening, const Unsaved &unsaved)
{
    if (!listening && !unsaved.any())
        return;
    const Unsaved plain{plainReason(unsaved.meetings), plainReason(unsaved.settings),
                        plainReason(unsaved.voices)};
    if (listening == m_listening && plain == m_unsaved)
        return;
    m_listening = listening;
    m_unsaved = plain;
    Q_EMIT changed();
}

QString QuitQuestion::title() const
{
    if (m_listening)
        //: Title of the quit question while listening
        return tr("Stop listening and quit?");
    //: Title of the quit question when a meeting, the settings or the saved voices could not be saved
    return tr("Quit without saving?");
}

QString QuitQuestion::message() const
{
    if (!m_unsaved.any())
        //: The quit question while listening: quitting stops listening and keeps the meeting
        return tr("The transcript is saved in Meeting History.");
    // Each reason once: a full disk fails every file alike.
    QStringList reasons;
    for (const auto *reason : {&m_unsaved.meetings, &m_unsaved.settings, &m_unsaved.voices}) {
        if (*reason && !reasons.contains(**reason))
            reasons.append(**reason);
    }
    const QString why = reasons.join(QStringLiteral("; "));
    // What could not be saved, named as a whole: each combination is its own sentence to translate.
    struct Line
    {
        bool meetings;
        bool settings;
        bool voices;
        const char *text;
    };
    static constexpr Line kLines[] = {
        //: The quit question when a meeting could not be saved; the argument is the system's reason,
        //: such as “No space left on device”
        {true, false, false,
         QT_TR_NOOP(
             "Tovi? couldn't save to Meeting History: %1. If you quit now, what isn't saved is lost.")},
        //: The quit question when the settings could not be saved; the argument is the system's
        //: reason, such as “No space left on device”
        {false, true, false,
         QT_TR_NOOP("Tovi? couldn't save your settings: %1. If you quit now, what isn't saved is lost.")},
        //: The quit question when the saved voices could not be saved; the argument is the system's
        //: reason, such as “No space left on device”
        {false, false, true,
         QT_TR_NOOP("Tovi? couldn't save your voices: %1. If you quit now, what isn't saved is lost.")},
        //: The quit question when the settings and the saved voices could not be saved; the argument
        //: is the system's reason, such as “No space left on device”
        {false, true, true,
         QT_TR_NOOP(
             "Tovi? couldn't save your settings and voices: %1. If you quit now, what isn't saved is lost.")},
        //: The quit question when the settings and a meeting could not be saved; the argument is the
        //: system's reason, such as “No space left on device”
        {true, true, false,
         QT_TR_NOOP("Tovi? couldn't save your settings and meetings: %1. If you quit now, what isn't saved "
                    "is lost.")},
        //: The quit question when the saved voices and a meeting could not be saved; the argument is
        //: the system's reason, such as “No space left on device”
        {true, false, true,
         QT_TR_NOOP(
             "Tovi? couldn't save your voices and meetings: %1. If you quit now, what isn't saved is lost.")},
        //: The quit question when the settings, the saved voices and a meeting could not be saved; the
        //: argument is the system's reason, such as “No space left on device”
        {true, true, true,
         QT_TR_NOOP("Tovi? couldn't save your settings, voices and meetings: %1. If you quit now, what isn't "
                    "saved is lost.")},
    };
    for (const Line &line : kLines) {
        if (line.meetings == m_unsaved.meetings.has_value() &&
            line.settings == m_unsaved.settings.has_value() && line.voices == m_unsaved.voices.has_value())
            return tr(line.text).arg(why);
    }
    return why;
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
