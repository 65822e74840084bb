#pragma once

#include "app/AppModel.h"
#include "app/SubtitlesControl.h"
#include "auth/AuthEmulator.h"
#include "auth/AuthStore.h"
#include "backend/BackendEmulator.h"
#include "backend/BackendJson.h"
#include "backend/UserProfile.h"
#include "core/AppSettings.h"
#include "core/SecretStore.h"
#include "session/AskedYouModel.h"
#include "session/CatchUpModel.h"
#include "session/ComposerModel.h"
#include "session/SessionController.h"
#include "session/SessionTestSupport.h"
#include "session/SummaryModel.h"
#include "support/TempHome.h"
#include "support/Wait.h"
#include "transcript/MeetingArchive.h"
#include "transcript/TranscriptStore.h"

#include <QDir>
#include <QSettings>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace daloro::test {

// The application model over the local auth service and backend, with XDG_CONFIG_HOME and
// XDG_DATA_HOME in a temporary folder, a keyring in memory that outlives the model (so that a new
// model restores the session, as a restart does), a fake clock, fake engines and translator.
class AppModelTest : public ::testing::Test
{
protected:
    inline static const QString kAnn = QStringLiteral("ann@example.com");
    inline static const QString kBob = QStringLiteral("bob@example.com");
    inline static const QString kPassword = QStringLiteral("secret-1");

    void SetUp() override
    {
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        m_oldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        ASSERT_TRUE(authService.listen());
        ASSERT_TRUE(backend.listen(0));
        annId = authService.addUser(kAnn, kPassword);
        bobId = authService.addUser(kBob, kPassword);
        openSettings();
    }

    void TearDown() override
    {
        closeModel();
        settingsFile.reset();
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
        qputenv("XDG_DATA_HOME", m_oldData);
    }

    void openSettings()
    {
        auto file = AppSettings::openFile(AppSettings::defaultFilePath());
        ASSERT_TRUE(file.ok());
        settingsFile = std::move(*file);
    }

    AppServices services()
    {
        AppServices s;
        s.settingsStore = settingsFile.get();
        s.secrets = &secrets;
        s.clock = clock;
        s.translation = translation;
        s.trustedCertificates = {authService.certificate()};
        s.openUrl = [](const QUrl &) { return true; };
        s.engineFactory = [this](AudioSource source) {
            auto engine = std::make_unique<FakeEngine>(source);
            if (prepareEngine)
                prepareEngine(*engine);
            engines[source] = engine.get();
            return engine;
        };
        s.removeFolder = removeFolder;
        s.speechPlayers = speechPlayers;
        s.makeSubtitles = makeSubtitles;
        s.permissions = permissions;
        return s;
    }

    // A new model, as at a start of the program.
    void openModel()
    {
        closeModel();
        model = std::make_unique<AppModel>(
            AppConfig(backend.baseUrl(), authService.baseUrl(), authService.publishableKey()), services());
        // The model's first account load.
        settle();
    }

    void closeModel()
    {
        model.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The backend's account with a saved profile: no first-run sheet will hold the windows.
    void saveProfile() { giveSavedProfile(backend); }

    void signIn(const QString &email)
    {
        await(model->auth().signIn(email, kPassword));
        ASSERT_TRUE(model->auth().state().isSignedIn());
    }

    // Starts listening to the meeting audio through the hot key's command (a new meeting when the
    // last one left lines).
    void startListening()
    {
        model->settings().setCaptureMeeting(true);
        model->settings().setCaptureMic(false);
        model->toggleListening();
        // An upper bound only: a first start on a loaded machine connects for longer than the usual.
        ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::listening(); },
                              std::chrono::seconds(30)));
    }

    // Stops through the menu's command and waits until the session rests.
    void stopListening()
    {
        model->stopListening();
        ASSERT_TRUE(
            waitUntil([&] { return session().state() == SessionState::idle() && !session().isBusy(); }));
    }

    // One meeting of one line, recorded and stopped; its id.
    QUuid recordMeeting(const QString &line)
    {
        startListening();
        sayLine(line);
        stopListening();
        return model->store().meetingId();
    }

    // A finished line from the meeting engine.
    void sayLine(const QString &text)
    {
        FinalUtterance line;
        line.text = text;
        engine().sendFinal(line);
    }

    FakeEngine &engine()
    {
        if (!engines[AudioSource::meeting]) {
            ADD_FAILURE() << "no meeting engine";
            std::abort();
        }
        return *engines[AudioSource::meeting];
    }

    SessionController &session() { return model->session(); }
    SubtitlesState &subtitles() { return static_cast<SubtitlesState &>(model->subtitles()); }

    [[nodiscard]] QString accountFolder(const QString &id) const
    {
        return home.filePath(QStringLiteral("data/Daloro/Accounts/") + id);
    }
    [[nodiscard]] QString dataRoot() const { return home.filePath(QStringLiteral("data/Daloro")); }
    // The meeting files in an account's folder.
    [[nodiscard]] QStringList meetingFiles(const QString &id) const
    {
        return QDir(accountFolder(id) + QStringLiteral("/Meetings"))
            .entryList({QStringLiteral("*.json")}, QDir::Files);
    }
    [[nodiscard]] QString savedFile(const QUuid &meeting) const { return SavedMeeting::fileName(meeting); }
    // Saves a meeting of one line, started `hoursAgo` hours ago, in the model's archive; its id.
    QUuid saveMeeting(const QString &title, int hoursAgo)
    {
        SavedMeeting m;
        m.id = QUuid::createUuid();
        m.title = title;
        m.start = QDateTime::currentDateTimeUtc().addSecs(-3600 * hoursAgo);
        m.end = m.start.addSecs(1800);
        m.lines.append({m.start, AudioSource::meeting, QStringLiteral("Ana"), QStringLiteral("hola"),
                        QStringLiteral("hello"), std::nullopt, false, false, std::nullopt});
        model->archive().save(m);
        return m.id;
    }

    void await(QCoro::Task<void> task)
    {
        if (!runTask(std::move(task), std::chrono::seconds(15))) {
            ADD_FAILURE() << "the task did not finish";
            std::abort();
        }
    }
    template<typename T> T await(QCoro::Task<T> task)
    {
        auto result = runTask(std::move(task), std::chrono::seconds(15));
        if (!result) {
            ADD_FAILURE() << "the task did not finish";
            std::abort();
        }
        return std::move(*result);
    }

    // Lets queued work run.
    static void settle()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    TempHome home;
    emu::AuthEmulator authService;
    emu::BackendEmulator backend;
    QString annId;
    QString bobId;
    MemorySecretStore secrets;
    std::unique_ptr<QSettings> settingsFile;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeTranslation> translation = std::make_shared<FakeTranslation>();
    std::map<AudioSource, QPointer<FakeEngine>> engines;
    std::function<void(FakeEngine &)> prepareEngine;
    AppServices::FolderRemover removeFolder;
    // The speech output of reading aloud; none by default.
    ReadAloud::PlayerFactory speechPlayers;
    // The floating subtitles; none by default (the visibility is kept without a panel).
    AppServices::SubtitlesFactory makeSubtitles;
    // The capture permissions; none by default (the first-run sheet then shows no content).
    Permissions *permissions = nullptr;
    std::unique_ptr<AppModel> model;

private:
    QByteArray m_oldConfig;
    QByteArray m_oldData;
};

} // namespace daloro::test
