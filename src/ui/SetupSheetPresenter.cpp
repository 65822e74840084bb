#include "ui/SetupSheetPresenter.h"

#include "auth/AuthStore.h"
#include "backend/AccountModel.h"
#include "core/AppSettings.h"

namespace daloro {

namespace {
// The version of the first-run setup that counts as finished.
constexpr int kSetupDone = 2;
} // namespace

SetupSheetPresenter::SetupSheetPresenter(AppSettings &settings, AuthStore &auth, AccountModel &account,
                                         QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_auth(auth)
    , m_account(account)
{
    connect(&auth, &AuthStore::stateChanged, this, &SetupSheetPresenter::refresh);
    connect(&account, &AccountModel::needsProfileChanged, this, &SetupSheetPresenter::refresh);
    connect(&settings, &AppSettings::completedSetupChanged, this, &SetupSheetPresenter::refresh);
    // The voice answer is stored per account: an answer equal to the default, or another account's
    // settings shown, reach it only through these.
    connect(&settings, &AppSettings::recognizeVoicesChanged, this, &SetupSheetPresenter::refresh);
    connect(&auth, &AuthStore::accountChanged, this, &SetupSheetPresenter::refresh);
    connect(&account, &AccountModel::meChanged, this, &SetupSheetPresenter::refresh);
    refresh();
}

bool SetupSheetPresenter::needed(bool signedIn, int completedSetup, bool needsProfile,
                                 bool answeredVoiceConsent)
{
    return signedIn && (completedSetup < kSetupDone || needsProfile || !answeredVoiceConsent);
}

void SetupSheetPresenter::refresh()
{
    const bool shown = needed(m_auth.state().isSignedIn(), m_settings.completedSetup(),
                              m_account.needsProfile(), m_settings.hasAnsweredVoiceConsent());
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

} // namespace daloro
