#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace daloro {

class AccountModel;
class AppSettings;
class AuthStore;

// Whether the transcript window shows its first-run setup sheet: while somebody is signed in and
// the setup is not finished (completedSetup below 2), the account has no profile yet, or the
// account has not answered the voice-recognition question. Nothing dismisses the sheet from the
// outside: it goes when the condition turns false, and comes back whenever it turns true again
// (the next sign-in of an account without a profile).
//
// Main thread. The settings, the sign-in store and the account model outlive it.
class SetupSheetPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the transcript window's view model")
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    SetupSheetPresenter(AppSettings &settings, AuthStore &auth, AccountModel &account,
                        QObject *parent = nullptr);

    [[nodiscard]] bool shown() const { return m_shown; }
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
    bool m_shown = false;
};

} // namespace daloro
