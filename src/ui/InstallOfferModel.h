#pragma once

#include "core/TaskSet.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace daloro {

class SessionController;

// The offer to install the on-device translation pack of the meeting's language pair, as the
// transcript window's dialog asks it: the pair and the Debian package that brings it. "Install"
// installs it (the system asks for the administrator's consent through PackageKit); "Not Now"
// withdraws the offer. Nothing installs without the user's yes. An install that runs when the window
// closes goes on to its end: its work belongs to the session, and so does its running state, which a
// window opened meanwhile shows.
//
// Main thread. The session outlives it.
class InstallOfferModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the transcript view model's")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString pairLabel READ pairLabel NOTIFY changed)
    Q_PROPERTY(QString packageName READ packageName NOTIFY changed)
    Q_PROPERTY(bool installing READ installing NOTIFY changed)

public:
    explicit InstallOfferModel(SessionController &session, QObject *parent = nullptr);
    ~InstallOfferModel() override;

    [[nodiscard]] bool shown() const;
    [[nodiscard]] QString pairLabel() const;
    [[nodiscard]] QString packageName() const;
    [[nodiscard]] bool installing() const;

    Q_INVOKABLE void install();
    Q_INVOKABLE void notNow();

Q_SIGNALS:
    void changed();

private:
    SessionController &m_session;
    TaskSet m_tasks;
};

} // namespace daloro
