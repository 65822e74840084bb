#include "ui/StatusBarModel.h"

#include "auth/AuthStore.h"
#include "backend/AccountModel.h"
#include "core/DateText.h"
#include "session/SessionController.h"
#include "ui/SubtitleLines.h"

namespace daloro {

StatusBarModel::Shown StatusBarModel::shownFor(const Inputs &in)
{
    using Kind = SessionState::Kind;
    Shown shown;
    if (in.lastError) {
        shown.dot = Dot::Red;
        shown.text = *in.lastError;
        shown.textTooltip = *in.lastError;
        shown.clearable = true;
    } else {
        shown.dot = in.state.is(Kind::idle)        ? Dot::Gray
                    : in.state.is(Kind::listening) ? Dot::Green
                                                   : Dot::Yellow;
        shown.text = in.state.is(Kind::idle) && in.notice ? *in.notice : sessionStatusText(in.state, false);
    }
    if (in.pack == TranslationPackStatus::supported)
        //: Status bar link; the argument is a language pair such as "Japanese → English"
        shown.packPrompt = tr("Download %1 pack").arg(in.pairLabel);

    if (in.refineError) {
        shown.plan = Plan::RefineError;
        shown.planText = *in.refineError;
        shown.planTooltip = *in.refineError;
    } else if (!in.hasAccount) {
        if (!in.signedIn) {
            shown.plan = Plan::SignIn;
            //: Status bar link to the account settings while signed out
            shown.planText = tr("Sign in");
        }
    } else if (in.secondsLeft == 0) {
        shown.plan = Plan::OutOfTime;
        //: Status bar link to the account settings
        shown.planText = tr("Out of meeting time · Upgrade");
        //: Tooltip of the status bar's out-of-time link
        shown.planTooltip = tr("Upgrade or add hours in Settings → Account.");
    } else {
        shown.plan = Plan::TimeLeft;
        //: Plan name (Free, Pro, Max) · meeting time left, e.g. “25 min”
        shown.planText = tr("%1 · %2 left").arg(in.planName, formatMinutes(in.secondsLeft));
        //: Tooltip of the plan line; the argument is a date such as "Mar 31, 2026"
        shown.planTooltip = tr("Meeting time left until %1").arg(mediumDate(in.periodEnd));
    }
    return shown;
}

StatusBarModel::StatusBarModel(SessionController &session, AuthStore &auth, AccountModel *account,
                               QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_auth(auth)
    , m_account(account)
{
    // The pack prompt names the translator's pair: a new pair whose pack status is the same as the
    // old one's changes only the name.
    for (auto signal :
         {&SessionController::stateChanged, &SessionController::lastErrorChanged,
          &SessionController::noticeChanged, &SessionController::translationPackStatusChanged,
          &SessionController::draftTranslatorChanged, &SessionController::lastRefineErrorChanged})
        connect(&session, signal, this, &StatusBarModel::refresh);
    connect(&auth, &AuthStore::stateChanged, this, &StatusBarModel::refresh);
    if (account)
        connect(account, &AccountModel::meChanged, this, &StatusBarModel::refresh);
    refresh();
}

void StatusBarModel::refresh()
{
    Inputs in;
    in.state = m_session.state();
    in.lastError = m_session.lastError();
    if (m_session.notice())
        in.notice = m_session.notice()->text;
    in.pack = m_session.translationPackStatus();
    in.pairLabel = m_session.languagePairLabel();
    in.refineError = m_session.lastRefineError();
    in.signedIn = m_auth.state().isSignedIn();
    if (m_account && m_account->me()) {
        in.hasAccount = true;
        in.planName = m_account->planName();
        in.secondsLeft = m_account->me()->usage.speechSecondsRemaining;
        in.periodEnd = m_account->me()->usage.periodEnd;
    }
    Shown shown = shownFor(in);
    if (shown == m_shown)
        return;
    m_shown = std::move(shown);
    Q_EMIT changed();
}

void StatusBarModel::clearError()
{
    m_session.setLastError(std::nullopt);
}

void StatusBarModel::downloadPack()
{
    m_session.prepareTranslationDownload();
}

} // namespace daloro
