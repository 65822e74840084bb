#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace daloro {

// The question a sign-out asks while the account's saved voices could not be written (a full disk):
// signing out drops them from memory, so the people the file does not hold would be lost. In a
// window of its own; the answer goes to whoever asked. Also asked when the sign-in store signed out
// by itself (the session expired): then there is no account to stay in, and no Cancel.
//
// Main thread.
class SignOutQuestion : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the window router")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool canStay READ canStay NOTIFY changed)

public:
    // TryAgain writes the voices again and signs out once that worked; SignOutAnyway signs out with
    // the voices not written lost; Cancel stays signed in (or, signed out already, leaves the
    // question up).
    enum class Answer { Cancel, TryAgain, SignOutAnyway };
    Q_ENUM(Answer)

    explicit SignOutQuestion(QObject *parent = nullptr);

    // Why the voices could not be written, from the system ("No space left on device"), and whether
    // the person is signed out already.
    void ask(const QString &reason, bool signedOut = false);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString message() const;
    // Whether there is an account to stay in: Cancel is offered.
    [[nodiscard]] bool canStay() const { return !m_signedOut; }

    Q_INVOKABLE void answer(daloro::SignOutQuestion::Answer answer);

Q_SIGNALS:
    void changed();
    void answered(daloro::SignOutQuestion::Answer answer);

private:
    QString m_reason;
    bool m_signedOut = false;
};

} // namespace daloro
