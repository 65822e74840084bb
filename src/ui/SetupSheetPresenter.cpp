/*
 * Derives one yes-or-no answer from the sign-in state, the settings and the account, and makes or
 * lets go of the sheet's content model when that answer flips. The connected signals all lead to
 * refresh, which reads its inputs anew, so the order in which they arrive does not matter. Without
 * a profile sync or permissions, the answer can be true while there is no model.
 */
#include "ui/SetupSheetPresenter.h"

#include "auth/AuthStore.h"
#include "backend/AccountModel.h"
#include "core/AppSettings.h"

namespace daloro {

SetupSheetPresenter::SetupSheetPresenter(AppSettings &settings, AuthStore &auth, AccountModel &account,
                                         ProfileSync *profileSync, Permissions *permissions, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_auth(auth)
    , m_account(account)
    , m_profileSync(profileSync)
    , m_permissions(permissions)
{
    connect(&auth, &AuthStore::stateChanged, this, &SetupSheetPresenter::refresh);
    connect(&account, &AccountModel::needsProfileChanged, this, &SetupSheetPresenter::refresh);
    connect(&settings, &AppSettings::completedSetupChanged, this, &SetupSheetPresenter::refresh);
    // The voice answer is stored per account: an answer equal to the default, or another account's
    // settings shown, reach it only through these.
    connect(&settings, &AppSettings::recognizeVoicesChanged, this, &SetupSheetPresenter::refresh);
    connect(&auth, &AuthStore::accountChanged, this, &SetupSheetPresenter::refresh);
    connect(&account, &AccountModel::meChanged, this, &SetupSheetPresenter::refresh);
    // The signals report later changes only; what already holds at construction is read here.
    refresh();
}

bool SetupSheetPresenter::needed(bool signedIn, int completedSetup, bool needsProfile,
                                 bool answeredVoiceConsent)
{
    return SetupModel::needed(signedIn, completedSetup, needsProfile, answeredVoiceConsent);
}

void SetupSheetPresenter::refresh()
{
    const bool shown = needed(m_auth.state().isSignedIn(), m_settings.completedSetup(),
                              m_account.needsProfile(), m_settings.hasAnsweredVoiceConsent());
    // An unchanged answer keeps the current model, and with it the user's step: at setup version
    // 1, saving the profile leaves the sheet needed, so nothing is rebuilt.
    if (shown == m_shown)
        return;
    // Both members are settled before shownChanged, which notifies for shown and setup alike, so a
    // handler reads a matching pair.
    m_shown = shown;
    SetupModel *previous = m_setup;
    m_setup = nullptr;
    if (shown && m_profileSync && m_permissions)
        m_setup = new SetupModel(m_settings, m_account, *m_profileSync, *m_permissions,
                                 UserProfile::defaultRegion(), this);
    Q_EMIT shownChanged();
    if (previous)
        previous->deleteLater();
}

} // namespace daloro
