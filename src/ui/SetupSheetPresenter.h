#pragma once

#include "ui/SetupModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace daloro {

class AccountModel;
class AppSettings;
class AuthStore;
class Permissions;
class ProfileSync;

// Whether the transcript window shows its first-run setup sheet: while somebody is signed in and
// the setup is not finished (completedSetup below 2), the account has no profile yet, or the
// account has not answered the voice-recognition question. Nothing dismisses the sheet from the
// outside: it goes when the condition turns false, and comes back whenever it turns true again
// (the next sign-in of an account without a profile).
//
// The sheet's content model (`setup`) is made each time the sheet comes up, so that it reads the
// permissions and computes its steps afresh, and let go when the sheet goes (deleted on the next
// event-loop turn, once the view no longer holds it): a profile upload that ends after that moves
// nothing on.
//
// Main thread. The settings, the sign-in store, the account model, the profile sync and the
// permissions outlive it.
class SetupSheetPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the transcript window's view model")
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(daloro::SetupModel *setup READ setup NOTIFY shownChanged)

public:
    // Without a profile sync or permissions (views tested without them) the sheet shows no content.
    SetupSheetPresenter(AppSettings &settings, AuthStore &auth, AccountModel &account,
                        ProfileSync *profileSync = nullptr, Permissions *permissions = nullptr,
                        QObject *parent = nullptr);

    [[nodiscard]] bool shown() const { return m_shown; }
    // The content of the sheet while it is up; none while it is not.
    [[nodiscard]] SetupModel *setup() const { return m_setup; }
    // The rule over its inputs.
    [[nodiscard]] static bool needed(bool signedIn, int completedSetup, bool needsProfile,
                                     bool answeredVoiceConsent);

Q_SIGNALS:
    void shownChanged();

private:
    void refresh();

    AppSettings &m_settings;
    AuthStore &m_auth;
    AccountModel &m_account;
    ProfileSync *m_profileSync;
    Permissions *m_permissions;
    bool m_shown = false;
    QPointer<SetupModel> m_setup;
};

} // namespace daloro
