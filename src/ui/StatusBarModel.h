#pragma once

#include "session/SessionState.h"
#include "session/TranslationPackStatus.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace daloro {

class AccountModel;
class AuthStore;
class SessionController;

// The one-line bar under the live meeting: the session's state (a dot and a text, or the last error
// with a button that clears it), the prompt to get a missing translation pack, the plan with the
// meeting time left (or what stands in its place) and the way to the settings.
//
// Main thread. The session and the sign-in store outlive it; the account may go.
class StatusBarModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the transcript window's owner")
    Q_PROPERTY(daloro::StatusBarModel::Dot dot READ dot NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString textTooltip READ textTooltip NOTIFY changed)
    Q_PROPERTY(bool clearable READ clearable NOTIFY changed)
    Q_PROPERTY(QString packPrompt READ packPrompt NOTIFY changed)
    Q_PROPERTY(daloro::StatusBarModel::Plan plan READ plan NOTIFY changed)
    Q_PROPERTY(QString planText READ planText NOTIFY changed)
    Q_PROPERTY(QString planTooltip READ planTooltip NOTIFY changed)

public:
    enum class Dot { Gray, Green, Yellow, Red };
    Q_ENUM(Dot)
    // What stands in the plan's place: nothing (the account still loading), the last enhanced
    // translation's error, a sign-in link, the out-of-time link, or the plan and the time left.
    enum class Plan { None, RefineError, SignIn, OutOfTime, TimeLeft };
    Q_ENUM(Plan)

    // Everything the bar shows depends on.
    struct Inputs
    {
        SessionState state;
        std::optional<QString> lastError;
        std::optional<QString> notice;
        std::optional<TranslationPackStatus> pack;
        QString pairLabel;
        std::optional<QString> refineError;
        bool signedIn = false;
        bool hasAccount = false;
        QString planName;
        qint64 secondsLeft = 0;
        QDateTime periodEnd;
    };
    struct Shown
    {
        Dot dot = Dot::Gray;
        QString text;
        QString textTooltip;
        bool clearable = false;
        // Empty: no prompt.
        QString packPrompt;
        Plan plan = Plan::None;
        QString planText;
        QString planTooltip;
        bool operator==(const Shown &) const = default;
    };
    [[nodiscard]] static Shown shownFor(const Inputs &inputs);

    StatusBarModel(SessionController &session, AuthStore &auth, AccountModel *account,
                   QObject *parent = nullptr);

    [[nodiscard]] const Shown &shown() const { return m_shown; }
    [[nodiscard]] Dot dot() const { return m_shown.dot; }
    [[nodiscard]] const QString &text() const { return m_shown.text; }
    [[nodiscard]] const QString &textTooltip() const { return m_shown.textTooltip; }
    [[nodiscard]] bool clearable() const { return m_shown.clearable; }
    [[nodiscard]] const QString &packPrompt() const { return m_shown.packPrompt; }
    [[nodiscard]] Plan plan() const { return m_shown.plan; }
    [[nodiscard]] const QString &planText() const { return m_shown.planText; }
    [[nodiscard]] const QString &planTooltip() const { return m_shown.planTooltip; }

    Q_INVOKABLE void clearError();
    Q_INVOKABLE void downloadPack();

Q_SIGNALS:
    void changed();

private:
    void refresh();

    SessionController &m_session;
    AuthStore &m_auth;
    QPointer<AccountModel> m_account;
    Shown m_shown;
};

} // namespace daloro
