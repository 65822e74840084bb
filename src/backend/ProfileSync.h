#pragma once

#include "backend/AccountSnapshot.h"
#include "backend/UserProfile.h"
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/TaskSet.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QSettings;

namespace daloro {

class AccountModel;
class AppSettings;

// Keeps the profile in the settings and the profile in the backend's account record in step, so
// that every computer signed in to the account shows the same profile.
//
// After every account load it takes the server's profile into the settings, or, when this computer
// holds edits that never reached the server, uploads them instead. An edit is uploaded once the
// user has paused for kDebounce. A sign-out empties the profile fields. Local edits are told from
// remote changes by the synced copy: the last profile known to match the server, kept in the
// settings store under "syncedProfile" as the profile's JSON.
//
// An upload records the account it started for; an answer that arrives after the signed-in account
// changed is dropped, so one account's profile never lands in another's settings.
//
// Main thread only. The settings, the account model and the store must outlive this object.
class ProfileSync final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)

public:
    static constexpr auto kSyncedProfileKey = "syncedProfile";
    // How long edits must rest before they are uploaded.
    static constexpr std::chrono::milliseconds kDebounce{1500};

    // Installs itself on the account model's loads and starts watching the settings' profile
    // fields. Nothing is uploaded here.
    ProfileSync(AppSettings &settings, AccountModel &account, QSettings &store, std::shared_ptr<Clock> clock,
                QObject *parent = nullptr);

    [[nodiscard]] bool isSaving() const { return m_isSaving; }
    // "Couldn't save your profile: …" after a failed upload; none after a successful one.
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    [[nodiscard]] QString errorText() const { return m_error.value_or(QString()); }
    [[nodiscard]] bool hasError() const { return m_error.has_value(); }
    // Whether an upload waits for the edits to rest.
    [[nodiscard]] bool uploadPending() const { return m_debouncing; }

    // Uploads the settings' profile and, once the backend stored it, makes the backend's copy the
    // synced copy, the snapshot's profile and (unless the user edited meanwhile) the settings'.
    // False without a request when the profile is incomplete, and on failure.
    QCoro::Task<bool> save();

    // After each account load: none clears the profile; a server profile is taken into the
    // settings unless this computer holds complete edits the server never got, which are uploaded.
    void apply(const std::optional<AccountSnapshot> &me);

    // The synced copy; none when missing or unreadable. Writing none removes it.
    [[nodiscard]] std::optional<UserProfile> lastSynced() const;
    void setLastSynced(const std::optional<UserProfile> &profile);

Q_SIGNALS:
    void isSavingChanged();
    void errorChanged();
    void uploadPendingChanged();

private:
    // A profile field changed: react once the change (and any that came with it) is stored.
    void scheduleReaction();
    void profileChanged();
    void cancelDebounce();
    QCoro::Task<void> debounce(std::shared_ptr<Cancellation> cancelled);
    void setIsSaving(bool saving);
    void setError(std::optional<QString> error);
    void setDebouncing(bool debouncing);

    AppSettings &m_settings;
    AccountModel &m_account;
    QSettings &m_store;
    std::shared_ptr<Clock> m_clock;
    bool m_isSaving = false;
    std::optional<QString> m_error;
    bool m_reactionScheduled = false;
    bool m_debouncing = false;
    // The waiting debounce's; cancelled when another starts or it is called off.
    std::shared_ptr<Cancellation> m_debounce;
    // The debounce and the uploads it starts by itself; goes first, cancelling them.
    TaskSet m_tasks;
};

} // namespace daloro
