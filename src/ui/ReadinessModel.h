#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace daloro {

class AppSettings;
class AuthStore;
class AccountModel;
class HotKeys;
class SessionController;

// The checklist the live transcript shows while the meeting has neither lines nor live text: a
// heading, the sentence naming the two languages, the rows of SessionController::readinessItems
// with the button that fixes a row where there is one ("Download" for a pack that can be
// installed, "Sign In…" for a missing account), and "Start Listening" while nothing is missing and
// the session rests (while it listens or is paused before the first words, starting would pause or
// resume it instead). The hint names the listening hot key only while this program holds it. A
// row's reason that the window's banner or status bar says already (a start that failed for want of
// a sound server) is not repeated: the audio row then names its sources beside its missing mark.
//
// Main thread. The models outlive it; the hot keys may be absent.
class ReadinessModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the transcript view model's")
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(bool needsAction READ needsAction NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString sentence READ sentence NOTIFY changed)
    Q_PROPERTY(bool canStart READ canStart NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)

public:
    // The row states, as the items' "status" holds them.
    enum class Status { Ready, Optional, Missing, Checking };
    Q_ENUM(Status)

    struct Actions
    {
        std::function<void()> start;
        std::function<void()> openSignIn;
        std::function<void()> openSettings;
    };

    ReadinessModel(SessionController &session, AppSettings &settings, AuthStore &auth, AccountModel &account,
                   HotKeys *hotKeys, Actions actions, QObject *parent = nullptr);

    // Each row as a map: id, title, detail, status (Status), canDownload, canSignIn.
    [[nodiscard]] QVariantList items() const;
    [[nodiscard]] bool needsAction() const;
    [[nodiscard]] QString heading() const;
    [[nodiscard]] QString sentence() const;
    [[nodiscard]] bool canStart() const;
    [[nodiscard]] QString hint() const;

    Q_INVOKABLE void download();
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void openSettings();
    // "Start Listening" (and Return while the checklist offers it); nothing when it is not offered.
    Q_INVOKABLE void start();

Q_SIGNALS:
    void changed();

private:
    // Whether the transcript window shows `text` in its banner or its status bar now.
    [[nodiscard]] bool saidElsewhere(const QString &text) const;

    SessionController &m_session;
    AppSettings &m_settings;
    HotKeys *m_hotKeys;
    Actions m_actions;
};

} // namespace daloro
