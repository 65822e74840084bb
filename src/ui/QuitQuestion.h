#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace daloro {

// The question quitting asks, in a window of its own: while the session listens or is paused
// ("Stop listening and quit?"), and while something the program holds could not be written (a
// meeting of the history, the settings, the saved voices), when quitting would lose it; one
// question when both hold. What it says and which answers it offers follow the two conditions; the
// answer goes to the quit flow, which made it.
//
// Main thread.
class QuitQuestion : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the quit flow")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool unsaved READ unsaved NOTIFY changed)
    Q_PROPERTY(bool meetingsUnsaved READ meetingsUnsaved NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    // Quit: the plain question's answer (stop listening, save, quit). With something unsaved:
    // TryAgain writes it all again and quits once that worked, QuitAnyway quits with what is not
    // saved lost, and (only for meetings) Export saves the transcript where the person chooses and
    // then quits, or asks on about the settings or voices while they are still unsaved.
    enum class Answer { Cancel, Quit, TryAgain, Export, QuitAnyway };
    Q_ENUM(Answer)

    // What quitting now would lose, each with the system's reason its file could not be written
    // ("No space left on device"); none: saved.
    struct Unsaved
    {
        std::optional<QString> meetings;
        std::optional<QString> settings;
        std::optional<QString> voices;

        [[nodiscard]] bool any() const { return meetings || settings || voices; }
        bool operator==(const Unsaved &) const = default;
    };

    explicit QuitQuestion(QObject *parent = nullptr);

    // What the question is about: listening or paused, and what is not saved. Neither leaves it as
    // it was.
    void ask(bool listening, const Unsaved &unsaved);

    [[nodiscard]] bool listening() const { return m_listening; }
    [[nodiscard]] bool unsaved() const { return m_unsaved.any(); }
    [[nodiscard]] bool meetingsUnsaved() const { return m_unsaved.meetings.has_value(); }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString message() const;
    // While an export's dialog is up: the answers wait.
    [[nodiscard]] bool busy() const { return m_busy; }
    void setBusy(bool busy);

    Q_INVOKABLE void answer(daloro::QuitQuestion::Answer answer);

Q_SIGNALS:
    void changed();
    void answered(daloro::QuitQuestion::Answer answer);

private:
    bool m_listening = false;
    Unsaved m_unsaved;
    bool m_busy = false;
};

} // namespace daloro
