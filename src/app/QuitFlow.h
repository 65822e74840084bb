#pragma once

#include "app/QuestionStacking.h"
#include "ui/QuitQuestion.h"
#include "ui/SaveToFile.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>

namespace daloro {

class AppModel;
class Appearance;

// The program's way out. From a menu, while the session listens or is paused, or while something it
// holds could not be written (a meeting of the history, the settings, the saved voices: a full disk,
// and quitting would lose it), it first asks (one question when both hold; a window of its own, so
// that it also comes from the tray with every window closed, and without blocking; above the
// subtitle panel). "Quit" stops the session, which saves the meeting; "Try Again" writes the
// unsaved meetings, settings and voices again and quits once all of them are written; "Export and
// Quit…" (for meetings) saves the transcript where the person chooses and quits once it is written,
// unless the settings or voices are still unsaved: the question then stays for them alone;
// "Quit Anyway" quits with what is not saved lost. Then, or at once when there is nothing to ask,
// the model's quit path stops the session or saves the live meeting and writes the rest again;
// when any of that fails (and the loss was not accepted), the question comes (back) in place of
// the end. Only then does the application end. A termination request from outside does not ask.
//
// Main thread. The model outlives the flow.
class QuitFlow : public QObject
{
    Q_OBJECT

public:
    struct Views
    {
        // Makes the question's window over `question`, not shown; none: no window (the question is
        // answered through question()).
        std::function<QQuickWindow *(QuitQuestion &question)> makeQuestion;
        // The dialogs of "Export and Quit…"; none: the desktop's, over the question's window, opening
        // in the user's documents.
        std::shared_ptr<SaveDialogs> saveDialogs;
        // The look of the desktop's dialogs where Qt draws them (none: the desktop's palette).
        QPointer<Appearance> look;
    };

    explicit QuitFlow(AppModel &model, Views views = {}, QObject *parent = nullptr);
    ~QuitFlow() override;

    // "Quit Tovi?" in a menu.
    void request();
    // A termination request (Ctrl+C, the session manager): no question.
    void now();

    [[nodiscard]] bool quitting() const { return m_quitting; }
    // The open question; none when not asking.
    [[nodiscard]] QuitQuestion *question() const { return m_asking ? m_question.get() : nullptr; }
    // Its window; none when not asking (or made without one).
    [[nodiscard]] QQuickWindow *questionWindow() const { return m_window; }

Q_SIGNALS:
    // The model's quit path has run: the application may end now.
    void finished();

private:
    // Asks, or goes on quitting when there is nothing to ask.
    void ask();
    // Whether meeting `id` would be lost by quitting and is not exported; whether any is.
    [[nodiscard]] bool unexported(const QUuid &id) const;
    [[nodiscard]] bool meetingLeftUnexported() const;
    void answered(QuitQuestion::Answer answer);
    void closeQuestion();
    // Quits: the loss of unsaved meetings accepted, or to be asked about after the quit path.
    void proceed(bool acceptLoss);
    QCoro::Task<void> run();
    QCoro::Task<void> exportThenQuit();
    [[nodiscard]] QuitQuestion::Unsaved unsaved() const;
    void writeSettingsAndVoicesAgain();
    // Writes what is not saved again; true when everything is written.
    bool saveAgain();

    AppModel &m_model;
    Views m_views;
    std::unique_ptr<QuitQuestion> m_question;
    QPointer<QQuickWindow> m_window;
    QuestionStacking m_stacking;
    bool m_asking = false;
    bool m_quitting = false;
    bool m_acceptLoss = false;
    // The meetings "Export and Quit…" has written to files: each unsaved meeting is exported once,
    // and the question stays while one that is neither saved nor exported is left, or while the
    // settings or voices are unsaved. The live meeting leaves it at its next line; a Cancel
    // empties it.
    QSet<QUuid> m_exported;
    // How many lines the live meeting had when it was exported.
    qsizetype m_exportedLiveLines = -1;
    QCoro::Task<void> m_run;
    QCoro::Task<void> m_export;
};

} // namespace daloro
