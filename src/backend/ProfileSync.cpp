#include "backend/ProfileSync.h"

#include "backend/AccountModel.h"
#include "backend/SettingsProfile.h"
#include "core/AppSettings.h"
#include "core/Log.h"

#include <QJsonDocument>
#include <QPointer>
#include <QSettings>
#include <QTimer>

namespace daloro {

namespace {

// The synced copy is the settings' own small record: nothing legitimate comes near this.
constexpr qsizetype kMaxSyncedProfileBytes = 64 * 1024;

} // namespace

ProfileSync::ProfileSync(AppSettings &settings, AccountModel &account, QSettings &store,
                         std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_account(account)
    , m_store(store)
    , m_clock(std::move(clock))
{
    connect(&m_account, &AccountModel::loaded, this, &ProfileSync::apply);
    for (auto changed :
         {&AppSettings::displayNameChanged, &AppSettings::userNamesChanged, &AppSettings::aboutYouChanged,
          &AppSettings::useCaseChanged, &AppSettings::workFieldChanged, &AppSettings::referralSourceChanged,
          &AppSettings::regionChanged})
        connect(&m_settings, changed, this, &ProfileSync::scheduleReaction);
}

void ProfileSync::scheduleReaction()
{
    // The fields change one at a time, also when a whole profile is applied: reacting inside the
    // first change would compare a half-written profile. One reaction, after the event loop turns,
    // sees them all.
    if (m_reactionScheduled)
        return;
    m_reactionScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_reactionScheduled = false;
        profileChanged();
    });
}

void ProfileSync::profileChanged()
{
    // Until the backend holds a profile, the first-run setup makes the first upload itself.
    const auto &me = m_account.me();
    if (!me || !me->user.profile)
        return;
    if (m_settings.completedSetup() < 2)
        return;
    const UserProfile local = SettingsProfile::read(m_settings);
    const std::optional<UserProfile> synced = lastSynced();
    if (synced && local == *synced)
        return;
    if (!local.isComplete())
        return;
    cancelDebounce();
    setDebouncing(true);
    m_debounce = Cancellation::make();
    m_tasks.add(debounce(m_debounce));
}

void ProfileSync::cancelDebounce()
{
    if (m_debounce)
        m_debounce->cancel();
    m_debounce.reset();
    setDebouncing(false);
}

QCoro::Task<void> ProfileSync::debounce(std::shared_ptr<Cancellation> cancelled)
{
    QPointer<ProfileSync> self(this);
    const std::shared_ptr<Clock> clock = m_clock;
    // This object's going fires the set's cancellation: the wait then ends at once.
    const std::shared_ptr<Cancellation> ending = m_tasks.cancellation();
    QObject::connect(ending.get(), &Cancellation::cancelled, cancelled.get(), &Cancellation::cancel);
    auto waiting = sleepUnlessCancelled(*clock, kDebounce, cancelled);
    if (!co_await std::move(waiting) || !self)
        co_return;
    m_debounce.reset();
    setDebouncing(false);
    auto saving = save();
    co_await std::move(saving);
}

QCoro::Task<bool> ProfileSync::save()
{
    QPointer<ProfileSync> self(this);
    const UserProfile sent = SettingsProfile::read(m_settings);
    if (!sent.isComplete())
        co_return false;
    setIsSaving(true);
    const AccountModel::Ticket startedFor = m_account.ticket();
    const BackendClient backend = m_account.backend();
    auto uploading = backend.updateProfile(sent);
    auto stored = co_await std::move(uploading);
    if (!self)
        co_return false;
    if (!m_account.isCurrent(startedFor)) {
        // The account changed meanwhile: this answer belongs to nobody signed in now.
        setIsSaving(false);
        co_return false;
    }

    if (!stored) {
        const BackendError &error = stored.error();
        qCCritical(Log::account).noquote() << "saving the profile failed:" << error.message();
        if (!m_account.handleAccountDeleted(error)) {
            //: The argument says why, e.g. "The server took too long to answer."
            setError(tr("Couldn't save your profile: %1").arg(error.message()));
        }
        if (self)
            setIsSaving(false);
        co_return false;
    }

    const UserProfile &profile = *stored;
    const std::optional<UserProfile> previous = lastSynced();
    const bool regionChanged = !previous || previous->region != profile.region;
    setLastSynced(profile);
    m_account.replaceProfile(profile);
    // Edits typed during the upload stay; they start their own upload.
    if (SettingsProfile::read(m_settings) == sent)
        SettingsProfile::apply(m_settings, profile);
    setError(std::nullopt);
    if (regionChanged) {
        // The region may change what the backend offers (prices, currency).
        auto reloading = m_account.load();
        co_await std::move(reloading);
        if (!self)
            co_return true;
    }
    setIsSaving(false);
    co_return true;
}

void ProfileSync::apply(const std::optional<AccountSnapshot> &me)
{
    if (!me) {
        // Signed out, or the account is gone.
        cancelDebounce();
        setLastSynced(std::nullopt);
        SettingsProfile::apply(m_settings, UserProfile{});
        return;
    }
    if (!me->user.profile)
        return;
    const UserProfile &server = *me->user.profile;
    const std::optional<UserProfile> synced = lastSynced();
    const UserProfile local = SettingsProfile::read(m_settings);
    if (synced && local != *synced && local.isComplete()) {
        // Edits that never reached the server (made offline, or their upload failed) win; the
        // upload's answer replaces the server's profile of this load.
        m_tasks.add(save());
        return;
    }
    setLastSynced(server);
    SettingsProfile::apply(m_settings, server);
}

std::optional<UserProfile> ProfileSync::lastSynced() const
{
    const QVariant stored = m_store.value(QLatin1String(kSyncedProfileKey));
    const QByteArray data = stored.toByteArray();
    if (data.isEmpty() || data.size() > kMaxSyncedProfileBytes)
        return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::nullopt;
    auto profile = UserProfile::fromJson(document.object());
    if (!profile)
        return std::nullopt;
    return std::move(profile).value();
}

void ProfileSync::setLastSynced(const std::optional<UserProfile> &profile)
{
    if (profile)
        m_store.setValue(QLatin1String(kSyncedProfileKey),
                         QJsonDocument(profile->toJson()).toJson(QJsonDocument::Compact));
    else
        m_store.remove(QLatin1String(kSyncedProfileKey));
    m_store.sync();
}

void ProfileSync::setIsSaving(bool saving)
{
    if (saving == m_isSaving)
        return;
    m_isSaving = saving;
    Q_EMIT isSavingChanged();
}

void ProfileSync::setError(std::optional<QString> error)
{
    if (error == m_error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void ProfileSync::setDebouncing(bool debouncing)
{
    if (debouncing == m_debouncing)
        return;
    m_debouncing = debouncing;
    Q_EMIT uploadPendingChanged();
}

} // namespace daloro
