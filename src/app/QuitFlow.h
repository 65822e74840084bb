#pragma once

#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

namespace daloro {

class AppModel;

// The program's way out. From the menu, while the session listens or is paused, it first asks
// "Stop listening and quit?" (without blocking: the question is a window like any other); then,
// or at once otherwise, the model's quit path stops the session or saves the live meeting, and
// only then does the application end. A termination request from outside does not ask.
//
// Main thread. The model outlives the flow.
class QuitFlow : public QObject
{
    Q_OBJECT

public:
    explicit QuitFlow(AppModel &model, QObject *parent = nullptr);
    ~QuitFlow() override;

    // "Quit Tovi?" in a menu.
    void request();
    // A termination request (Ctrl+C, the session manager): no question.
    void now();

    [[nodiscard]] bool quitting() const { return m_quitting; }
    // The open question; none when not asking.
    [[nodiscard]] QMessageBox *question() const { return m_question; }

Q_SIGNALS:
    // The model's quit path has run: the application may end now.
    void finished();

private:
    QCoro::Task<void> run();

    AppModel &m_model;
    QPointer<QMessageBox> m_question;
    bool m_quitting = false;
    QCoro::Task<void> m_run;
};

} // namespace daloro
