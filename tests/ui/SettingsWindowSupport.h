#pragma once

#include "backend/ProfileSync.h"
#include "session/SessionTestSupport.h"
#include "ui/SettingsWindowModel.h"
#include "ui/ViewTestSupport.h"
#include "voice/ClipOutput.h"

namespace daloro::test {

// The settings window's models over a session fixture: Ann's settings (so that her glossary and
// notes are stored), the profile sync of her account at the local backend, and the window's model
// with the given regions.
class SettingsWindowFixture : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        if (HasFatalFailure())
            return;
        appSettings->useAccount(annId);
        sync = std::make_unique<ProfileSync>(*appSettings, *model, *settingsFile, clock);
    }

    void TearDown() override
    {
        window.reset();
        windowModel.reset();
        // Every wait on the fake clock ends, so no upload outlives the test.
        clock->advance(std::chrono::minutes(1));
        QCoreApplication::processEvents();
        sync.reset();
        SessionTest::TearDown();
    }

    void makeModel(QList<UserProfile::RegionChoice> regions)
    {
        windowModel = std::make_unique<SettingsWindowModel>(SettingsWindowModel::Models{
            .settings = *appSettings,
            .session = *controller,
            .account = *model,
            .profileSync = *sync,
            .voiceProfiles = voiceProfiles.get(),
            .clipOutput = clipOutput,
            .clock = clock,
            .regions = std::move(regions),
        });
    }

    // Builds the window over the model (made first when missing); not shown yet.
    void build()
    {
        window = views.window(QStringLiteral("Daloro.Settings"), QStringLiteral("SettingsWindow"),
                              {{QStringLiteral("model"), QVariant::fromValue(windowModel.get())}});
        ASSERT_TRUE(window);
    }

    std::unique_ptr<ProfileSync> sync;
    // Where the Voices page plays clips; none: nothing plays.
    std::shared_ptr<ClipOutput> clipOutput;
    std::unique_ptr<SettingsWindowModel> windowModel;
    ViewHarness views;
    WindowPtr window;
};

} // namespace daloro::test
