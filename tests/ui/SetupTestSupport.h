#pragma once

#include "backend/AccountTestSupport.h"
#include "backend/BackendJson.h"
#include "backend/ProfileSync.h"
#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/Permissions.h"
#include "core/SettingsFileFormat.h"
#include "core/SoundServerStatus.h"
#include "session/SessionTestSupport.h"
#include "ui/SetupModel.h"

#include <QCoro/QCoroSignal>
#include <QSettings>

#include <memory>

namespace daloro::test {

// Capture permissions whose statuses a test sets, whose requests it can hold until released, and
// whose settings pages it records.
class SetupPermissions final : public QObject, public Permissions
{
    Q_OBJECT
public:
    [[nodiscard]] Status microphoneStatus() const override { return microphone; }
    QCoro::Task<bool> requestMicrophone() override
    {
        ++microphoneRequests;
        if (hold)
            co_await qCoro(this, &SetupPermissions::released);
        microphone = answer;
        co_return answer == Status::granted;
    }
    [[nodiscard]] bool systemAudioAsked() const override { return asked; }
    QCoro::Task<> requestSystemAudio() override
    {
        ++systemAudioRequests;
        if (hold)
            co_await qCoro(this, &SetupPermissions::released);
        asked = true;
    }
    std::optional<QString> openSettings(AudioSource source) override
    {
        opened.append(source);
        return openFailure;
    }
    [[nodiscard]] SoundServerStatus *soundServer() const override { return sound; }

    void release() { Q_EMIT released(); }

    Status microphone = Status::notAsked;
    // What the user answers to a microphone request.
    Status answer = Status::granted;
    bool asked = false;
    bool hold = false;
    int microphoneRequests = 0;
    int systemAudioRequests = 0;
    QList<AudioSource> opened;
    // What opening the settings answers: none when they opened.
    std::optional<QString> openFailure;
    SoundServerStatus *sound = nullptr;

Q_SIGNALS:
    void released();
};

// Ann signed in to the local services, her settings (shown for her account, as the program shows
// them), the profile sync over her account model, and fake permissions; the setup sheet's model
// is made by the test (makeSetup) once the starting facts are arranged.
class SetupTest : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        if (HasFatalFailure())
            return;
        appStore = std::make_unique<QSettings>(home.filePath(QStringLiteral("app.ini")),
                                               daloro::SettingsFileFormat::format());
        appSettings = std::make_unique<AppSettings>(*appStore);
        appSettings->useAccount(annId);
        sync = std::make_unique<ProfileSync>(*appSettings, *model, *appStore, clock);
    }

    void TearDown() override
    {
        backend.releaseHeld();
        clock->advance(std::chrono::minutes(1));
        setup.reset();
        sync.reset();
        appSettings.reset();
        AccountTest::TearDown();
    }

    SetupModel &makeSetup(const QString &defaultRegion = QStringLiteral("DE"))
    {
        setup = std::make_unique<SetupModel>(*appSettings, *model, *sync, permissions, defaultRegion);
        return *setup;
    }

    // Whether the presenter shows the sheet, from the same inputs it reads.
    [[nodiscard]] bool sheetNeeded() const
    {
        return SetupModel::needed(store->state().isSignedIn(), appSettings->completedSetup(),
                                  model->needsProfile(), appSettings->hasAnsweredVoiceConsent());
    }

    // Gives Ann's account a saved profile on the server, or none, and loads it.
    void serverProfile(bool saved)
    {
        if (saved) {
            giveSavedProfile(backend);
        } else {
            auto account = backend.account();
            account.profile.reset();
            backend.setAccount(account);
        }
        ASSERT_TRUE(runTask(model->load()));
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::unique_ptr<QSettings> appStore;
    std::unique_ptr<AppSettings> appSettings;
    std::unique_ptr<ProfileSync> sync;
    SetupPermissions permissions;
    std::unique_ptr<SetupModel> setup;
};

} // namespace daloro::test
