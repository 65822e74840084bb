/*
 * Keeps a copy of the session's current banner and turns button presses on it into calls on the
 * session, the account or the callbacks handed in. Signals from the session and the account lead
 * to refresh(), which takes over a new banner only when it differs from the copy. Neither
 * perform() nor dismiss() edits the copy: they change the session, and the banner follows through
 * refresh().
 */
#include "ui/SessionBannerModel.h"

#include "backend/AccountModel.h"
#include "session/SessionController.h"

namespace daloro {

namespace {
constexpr auto kTopUpOffer = "topup_5h";
} // namespace

SessionBannerModel::SessionBannerModel(SessionController &session, AccountModel *account, Actions actions,
                                       QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_account(account)
    , m_actions(std::move(actions))
    , m_content(session.banner())
{
    // The list deduces one element type, so a signal added here must have the same signature as
    // the others.
    for (auto signal : {&SessionController::stateChanged, &SessionController::noticeChanged,
                        &SessionController::reconnectingChanged, &SessionController::silentSourcesChanged,
                        &SessionController::unsavedChanged, &SessionController::soundServerChanged})
        connect(&session, signal, this, &SessionBannerModel::refresh);
    if (account)
        connect(account, &AccountModel::meChanged, this, &SessionBannerModel::refresh);
}

SessionBannerModel::~SessionBannerModel() = default;

void SessionBannerModel::refresh()
{
    auto content = m_session.banner();
    if (content == m_content)
        return;
    m_content = std::move(content);
    // The note belongs to the banner it was said under. A refresh that finds equal content returns
    // above and so keeps it.
    m_note.clear();
    Q_EMIT changed();
}

SessionBannerModel::Tone SessionBannerModel::tone() const
{
    if (!m_content)
        return Tone::Info;
    switch (m_content->tone) {
    case BannerContent::Tone::info:
        break;
    case BannerContent::Tone::warning:
        return Tone::Warning;
    case BannerContent::Tone::problem:
        return Tone::Problem;
    case BannerContent::Tone::progress:
        return Tone::Progress;
    }
    return Tone::Info;
}

QStringList SessionBannerModel::actions() const
{
    QStringList labels;
    if (m_content)
        for (const BannerContent::Action &action : m_content->actions)
            labels.append(BannerContent::label(action, m_session.notice()));
    return labels;
}

void SessionBannerModel::perform(int index)
{
    // With two buttons, 0 and 1 pass; -1 and 2 are ignored, as is a press that arrives once the
    // banner is gone.
    if (!m_content || index < 0 || index >= m_content->actions.size())
        return;
    // Copied, not referenced: clearing the notice below can run refresh(), which replaces
    // m_content and the list this action came from.
    const BannerContent::Action action = m_content->actions[index];
    switch (action.kind) {
    case BannerContent::Action::Kind::restart:
        m_session.setNotice(std::nullopt);
        m_session.setLastError(std::nullopt);
        if (m_actions.restart)
            m_actions.restart();
        return;
    case BannerContent::Action::Kind::topUp:
        // topUp() uses the account without a check, so it must be present here.
        if (m_account && !m_toppingUp)
            m_topUp = topUp();
        return;
    case BannerContent::Action::Kind::upgrade:
        if (m_actions.openSettings)
            m_actions.openSettings();
        return;
    case BannerContent::Action::Kind::audioSettings: {
        // The button stays; what kept the settings from opening is said under the banner.
        QString note = m_actions.openSoundSettings
                           ? m_actions.openSoundSettings(action.source).value_or(QString())
                           : QString();
        if (note != m_note) {
            m_note = std::move(note);
            Q_EMIT changed();
        }
        return;
    }
    case BannerContent::Action::Kind::saveAgain:
        // A save that fails again leaves the banner, with the new reason.
        m_session.saveUnsaved();
        return;
    }
}

QCoro::Task<void> SessionBannerModel::topUp()
{
    QPointer<SessionBannerModel> self(this);
    QPointer<AccountModel> account = m_account;
    // Set before the checkout starts, so that a second press finds it already true.
    m_toppingUp = true;
    auto checkout = account->checkout(QString::fromLatin1(kTopUpOffer));
    co_await std::move(checkout);
    // The model can be destroyed while the checkout runs; no member may be touched before this
    // check.
    if (!self)
        co_return;
    m_toppingUp = false;
    // The checkout leaves its failure in the account's error, which this window does not show.
    if (account && account->error())
        m_session.setLastError(account->error());
}

void SessionBannerModel::dismiss()
{
    m_session.setNotice(std::nullopt);
    if (m_session.lastError())
        m_session.setLastError(std::nullopt);
}

} // namespace daloro
