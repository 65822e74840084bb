#include "app/QuitFlow.h"
#include "AppModelTestSupport.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "ui/SaveToFile.h"
#include "voice/VoiceProfileStore.h"

#include <QFile>
#include <QSignalSpy>

#include <functional>

namespace daloro::test {
namespace {

using Answer = QuitQuestion::Answer;

// Answers the export's save dialog with a path.
class ChosenPath final : public SaveDialogs
{
public:
    explicit ChosenPath(QString path)
        : m_paths{std::move(path)}
    {}
    // One path per dialog, in turn; the last one again after them.
    explicit ChosenPath(QStringList paths)
        : m_paths(std::move(paths))
    {}
    QCoro::Task<std::optional<QString>> chooseFile(SaveRequest) override
    {
        if (whileOpen)
            whileOpen();
        co_return m_paths.size() > 1 ? m_paths.takeFirst() : m_paths.value(0);
    }
    QCoro::Task<void> showFailure(QString, QString) override { co_return; }

    // Runs while a dialog is open, before the path is chosen.
    std::function<void()> whileOpen;

private:
    QStringList m_paths;
};

class QuitFlowTest : public AppModelTest
{
protected:
    void SetUp() override
    {
        AppModelTest::SetUp();
        openModel();
        signIn(kAnn);
    }

    // The live meeting's autosave, on the fake clock.
    void autosave()
    {
        clock->advance(std::chrono::seconds(10));
        settle();
        model->archive().waitForWrites();
    }

    std::unique_ptr<QuitFlow> quitFlow(std::shared_ptr<SaveDialogs> dialogs = {})
    {
        QuitFlow::Views views;
        views.saveDialogs = dialogs ? std::move(dialogs) : std::make_shared<ChosenPath>(QString());
        return std::make_unique<QuitFlow>(*model, std::move(views));
    }

    // A change of the settings (the translation's font size to 31) and a person enrolled as "Anna",
    // on a full disk (here a file size limit): both are kept from their files.
    void keepAChangeFromTheFiles()
    {
        AppSettings &settings = model->settings();
        VoiceProfileStore &voices = model->voiceProfiles();
        growSettingsFile();
        FileSizeLimit full(64);
        ASSERT_TRUE(full.active());
        settings.setTranslationFontSize(31);
        voices.remember(QStringLiteral("Anna"), VoicePrint::Print(16, 0.25f));
        settle();
        ASSERT_TRUE(settings.unsaved());
        ASSERT_TRUE(voices.unsaved());
    }

    [[nodiscard]] QString bannerText() const
    {
        const auto banner = model->session().banner();
        return banner ? banner->text : QString();
    }

    // A settings file larger than the 64-byte limits of the cases.
    void growSettingsFile()
    {
        model->settings().setAboutYou(QString(200, u'a'));
        settle();
    }

    // What the next start reads: whether the settings file holds `line` ("key=value"), and whether
    // the saved voices' file holds the person `name`.
    [[nodiscard]] static bool settingsFileHolds(const QByteArray &line)
    {
        QFile file(AppSettings::defaultFilePath());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(line);
    }
    [[nodiscard]] bool voicesFileHolds(const QString &name) const
    {
        const VoiceProfileStore &voices = model->voiceProfiles();
        VoiceProfileStore reread(voices.family(), clock);
        reread.use(*voices.filePath());
        return reread.profile(name).has_value();
    }
};

// A full disk (here a file size limit) while listening: the autosave fails, the banner says so with
// the reason and offers to save again, and quitting asks one question for both listening and the
// unsaved meeting. Stopping still fails to save: the question is then only about the meeting. Once
// there is room, "Try Again" saves it and the program ends.
TEST_F(QuitFlowTest, AFullDiskIsShownAndQuittingAsksBeforeTheMeetingIsLost)
{
    auto quit = quitFlow();
    QSignalSpy finished(quit.get(), &QuitFlow::finished);
    startListening();
    sayLine(QStringLiteral("Said while the disk is full."));
    const QUuid meeting = model->store().meetingId();
    {
        FileSizeLimit full(64);
        ASSERT_TRUE(full.active());
        autosave();
        ASSERT_TRUE(model->session().unsavedReason());
        EXPECT_EQ(bannerText(), QStringLiteral("Couldn't save to Meeting History: File too large."));
        ASSERT_TRUE(model->session().banner());
        EXPECT_EQ(model->session().banner()->actions, QList{BannerContent::Action::saveAgain()});
        EXPECT_TRUE(model->archive().isUnsaved(meeting));

        quit->request();
        ASSERT_TRUE(quit->question());
        EXPECT_TRUE(quit->question()->listening());
        EXPECT_TRUE(quit->question()->unsaved());
        EXPECT_EQ(quit->question()->title(), QStringLiteral("Stop listening and quit?"));
        EXPECT_TRUE(quit->question()->message().contains(QStringLiteral("File too large")));
        quit->question()->answer(Answer::Cancel);
        EXPECT_FALSE(quit->question());
        EXPECT_EQ(session().state(), SessionState::listening());

        stopListening();
        EXPECT_EQ(bannerText(), QStringLiteral("Couldn't save to Meeting History: File too large."));
        quit->request();
        ASSERT_TRUE(quit->question());
        EXPECT_FALSE(quit->question()->listening());
        EXPECT_EQ(quit->question()->title(), QStringLiteral("Quit without saving?"));
        quit->question()->answer(Answer::TryAgain);
        settle();
        EXPECT_TRUE(quit->question()) << "still full: the question stays";
        EXPECT_EQ(finished.count(), 0);
    }
    EXPECT_TRUE(meetingFiles(annId).isEmpty());

    quit->question()->answer(Answer::TryAgain);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(meetingFiles(annId), QStringList{savedFile(meeting)});
    EXPECT_FALSE(model->session().unsavedReason());
    EXPECT_EQ(bannerText(), QString());
}

// Each way out of the question while the disk is full, after "Quit" stopped the session and its
// last save failed (quitting would otherwise lose the meeting without a word): the question comes
// back about the meeting alone; "Quit Anyway" ends with the meeting lost, "Export and Quit…" ends
// once the transcript is written where the person chose, "Cancel" stays.
TEST_F(QuitFlowTest, AQuitWhoseLastSaveFailsAsksAgainAndEachAnswerIsKept)
{
    struct Case
    {
        const char *name;
        Answer answer;
        bool ends;
        bool exported;
    } cases[] = {
        {"quit anyway", Answer::QuitAnyway, true, false},
        {"export and quit", Answer::Export, true, true},
        {"cancel", Answer::Cancel, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString exportPath = home.filePath(QStringLiteral("export-%1.md").arg(int(c.answer)));
        auto quit = quitFlow(std::make_shared<ChosenPath>(exportPath));
        QSignalSpy finished(quit.get(), &QuitFlow::finished);
        startListening();
        sayLine(QStringLiteral("Said just before quitting."));
        {
            FileSizeLimit full(64);
            ASSERT_TRUE(full.active());
            quit->request();
            ASSERT_TRUE(quit->question());
            EXPECT_FALSE(quit->question()->unsaved());
            quit->question()->answer(Answer::Quit);
            ASSERT_TRUE(waitUntil([&] { return quit->question() != nullptr; }));
            EXPECT_EQ(session().state(), SessionState::idle());
            EXPECT_TRUE(quit->question()->unsaved());
            EXPECT_FALSE(quit->question()->listening());
            EXPECT_EQ(finished.count(), 0);
        }
        quit->question()->answer(c.answer);
        if (c.ends) {
            ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
        }
        settle();
        EXPECT_EQ(finished.count(), c.ends ? 1 : 0);
        EXPECT_FALSE(quit->question());
        EXPECT_EQ(QFile::exists(exportPath), c.exported);
        if (c.exported) {
            QFile file(exportPath);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll().contains("Said just before quitting."));
        }
        // What is held in memory is written by the next save that works.
        model->session().saveUnsaved();
        model->session().resetTranscript(false);
    }
}

// At rest, with a change to the live meeting since its last save (a bookmark) and a full disk:
// quitting saves it, waits for the writer's answer and, that save having failed, asks before the
// meeting is lost instead of ending. With room again, "Try Again" saves it and the program ends.
TEST_F(QuitFlowTest, QuittingAtRestWaitsForTheLastSaveAndAsksWhenItFails)
{
    auto quit = quitFlow();
    QSignalSpy finished(quit.get(), &QuitFlow::finished);
    const QUuid meeting = recordMeeting(QStringLiteral("Said before the disk filled up."));
    ASSERT_EQ(meetingFiles(annId), QStringList{savedFile(meeting)});
    model->store().toggleBookmark(model->store().segments().constFirst().id);
    {
        FileSizeLimit full(64);
        ASSERT_TRUE(full.active());
        quit->request();
        ASSERT_TRUE(waitUntil([&] { return quit->question() != nullptr || finished.count() > 0; }));
        EXPECT_EQ(finished.count(), 0) << "ended before the last save's outcome was known";
        ASSERT_TRUE(quit->question());
        EXPECT_TRUE(quit->question()->unsaved());
        EXPECT_FALSE(quit->question()->listening());
        EXPECT_TRUE(model->archive().isUnsaved(meeting));
    }
    quit->question()->answer(Answer::TryAgain);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    const auto saved = model->archive().loadMeeting(meeting);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->lines.constFirst().bookmarked, std::optional<bool>(true));
}

// Settings and saved voices that a full disk kept from their files are written again on the way
// out, once there is room.
TEST_F(QuitFlowTest, QuittingWritesTheSettingsAndTheSavedVoicesAgain)
{
    auto quit = quitFlow();
    QSignalSpy finished(quit.get(), &QuitFlow::finished);
    AppSettings &settings = model->settings();
    VoiceProfileStore &voices = model->voiceProfiles();
    ASSERT_NO_FATAL_FAILURE(keepAChangeFromTheFiles());
    quit->request();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(settings.unsaved());
    EXPECT_FALSE(voices.unsaved());
    EXPECT_TRUE(settingsFileHolds("englishFontSize=31"));
    EXPECT_TRUE(voicesFileHolds(QStringLiteral("Anna")));
}

// Settings and saved voices the disk cannot take are asked about as an unsaved meeting is, at rest
// as while listening: the question names what is unsaved, offers Try Again and Quit Anyway (no
// export: there is no transcript to keep), and the program does not end while they would be lost.
// "Try Again" writes them again and ends once all are written; "Quit Anyway" ends without them.
TEST_F(QuitFlowTest, UnsavedSettingsAndVoicesAreAskedAboutBeforeTheyAreLost)
{
    const QString tooLarge = QStringLiteral("File too large");
    const struct
    {
        const char *name;
        bool settings;
        bool voices;
        bool listening;
        Answer answer;
        QString message;
    } cases[] = {
        {"settings at rest", true, false, false, Answer::TryAgain,
         QStringLiteral("Tovi? couldn't save your settings: File too large. If you quit now, what isn't "
                        "saved is lost.")},
        {"voices while listening", false, true, true, Answer::TryAgain,
         QStringLiteral("Tovi? couldn't save your voices: File too large. If you quit now, what isn't saved "
                        "is lost.")},
        {"both at rest", true, true, false, Answer::TryAgain,
         QStringLiteral("Tovi? couldn't save your settings and voices: File too large. If you quit now, what "
                        "isn't saved is lost.")},
        {"both while listening, given up", true, true, true, Answer::QuitAnyway,
         QStringLiteral("Tovi? couldn't save your settings and voices: File too large. If you quit now, what "
                        "isn't saved is lost.")},
    };
    AppSettings &settings = model->settings();
    VoiceProfileStore &voices = model->voiceProfiles();
    growSettingsFile();
    double fontSize = 20;
    int person = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto quit = quitFlow();
        QSignalSpy finished(quit.get(), &QuitFlow::finished);
        if (c.listening)
            startListening();
        fontSize += 1;
        const QString name = QStringLiteral("Person %1").arg(++person);
        {
            FileSizeLimit full(64);
            ASSERT_TRUE(full.active());
            if (c.settings)
                settings.setTranslationFontSize(fontSize);
            if (c.voices)
                voices.remember(name, VoicePrint::Print(16, 0.25f));
            settle();
            ASSERT_EQ(settings.unsaved(), c.settings);
            ASSERT_EQ(voices.unsaved(), c.voices);

            quit->request();
            settle();
            ASSERT_TRUE(quit->question()) << "ended with them unsaved";
            EXPECT_EQ(finished.count(), 0);
            EXPECT_EQ(quit->question()->listening(), c.listening);
            EXPECT_EQ(quit->question()->title(), c.listening ? QStringLiteral("Stop listening and quit?")
                                                             : QStringLiteral("Quit without saving?"));
            EXPECT_EQ(quit->question()->message(), c.message);
            EXPECT_TRUE(quit->question()->unsaved());
            EXPECT_FALSE(quit->question()->meetingsUnsaved());

            if (c.answer == Answer::TryAgain) {
                // Still full: tried, and asked again.
                quit->question()->answer(Answer::TryAgain);
                settle();
                ASSERT_TRUE(quit->question());
                EXPECT_EQ(finished.count(), 0);
                EXPECT_EQ(quit->question()->message(), c.message);
            } else {
                quit->question()->answer(c.answer);
                ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
            }
        }
        const auto fileHolds = [&] {
            return std::pair{settingsFileHolds(QByteArray("englishFontSize=") + QByteArray::number(fontSize)),
                             voicesFileHolds(name)};
        };
        if (c.answer == Answer::TryAgain) {
            quit->question()->answer(Answer::TryAgain);
            ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
            EXPECT_EQ(fileHolds(), std::pair(c.settings, c.voices));
        } else {
            EXPECT_EQ(fileHolds(), std::pair(false, false)) << "given up, they were not written";
        }
        EXPECT_FALSE(quit->question());
        EXPECT_EQ(session().state(), SessionState::idle());
        // What is held in memory is written by the next save that works.
        settings.syncFile();
        voices.save();
    }
}

// With the live meeting, the settings and the voices all unsaved, the one question names all three
// and keeps the export for the meeting; "Try Again" writes all three, and the program ends once the
// last of them is written.
TEST_F(QuitFlowTest, TryAgainWritesMeetingsSettingsAndVoices)
{
    auto quit = quitFlow();
    QSignalSpy finished(quit.get(), &QuitFlow::finished);
    AppSettings &settings = model->settings();
    VoiceProfileStore &voices = model->voiceProfiles();
    growSettingsFile();
    const QUuid meeting = recordMeeting(QStringLiteral("Said before the disk filled up."));
    {
        FileSizeLimit full(64);
        ASSERT_TRUE(full.active());
        model->store().toggleBookmark(model->store().segments().constFirst().id);
        model->session().saveToArchive();
        model->archive().waitForWrites();
        settings.setTranslationFontSize(33);
        voices.remember(QStringLiteral("Anna"), VoicePrint::Print(16, 0.25f));
        settle();
        ASSERT_TRUE(model->session().unsavedReason());
        ASSERT_TRUE(settings.unsaved());
        ASSERT_TRUE(voices.unsaved());
        quit->request();
        ASSERT_TRUE(quit->question());
        EXPECT_EQ(quit->question()->message(),
                  QStringLiteral("Tovi? couldn't save your settings, voices and meetings: File too large. If "
                                 "you quit now, what isn't saved is lost."));
        EXPECT_TRUE(quit->question()->meetingsUnsaved());
    }
    quit->question()->answer(Answer::TryAgain);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(model->session().unsavedReason());
    EXPECT_FALSE(settings.unsaved());
    EXPECT_FALSE(voices.unsaved());
    const auto saved = model->archive().loadMeeting(meeting);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->lines.constFirst().bookmarked, std::optional<bool>(true));
    EXPECT_TRUE(settingsFileHolds("englishFontSize=33"));
    EXPECT_TRUE(voicesFileHolds(QStringLiteral("Anna")));
}

// While the program runs on, the settings and the saved voices that a full disk kept from their
// files reach them on the model's clock a minute after there is room, with no other change and no
// quit; the lines that said they were unsaved go.
TEST_F(QuitFlowTest, UnsavedSettingsAndVoicesAreWrittenAgainAMinuteAfterThereIsRoom)
{
    AppSettings &settings = model->settings();
    VoiceProfileStore &voices = model->voiceProfiles();
    ASSERT_NO_FATAL_FAILURE(keepAChangeFromTheFiles());
    clock->advance(std::chrono::seconds(59));
    settle();
    EXPECT_TRUE(settings.unsaved());
    clock->advance(std::chrono::seconds(1));
    settle();
    EXPECT_FALSE(settings.unsaved());
    EXPECT_FALSE(voices.unsaved());
    EXPECT_TRUE(settingsFileHolds("englishFontSize=31"));
    EXPECT_TRUE(voicesFileHolds(QStringLiteral("Anna")));
}

// Two meetings could not be saved, an older one and the live one: "Export and Quit…" writes the live
// meeting and keeps the question, for the older one would still be lost; the next "Export and
// Quit…" writes that one and the program ends.
TEST_F(QuitFlowTest, ExportAndQuitEndsOnlyOnceEveryUnsavedMeetingIsWritten)
{
    const QString livePath = home.filePath(QStringLiteral("live.md"));
    const QString olderPath = home.filePath(QStringLiteral("older.md"));
    auto quit = quitFlow(std::make_shared<ChosenPath>(QStringList{livePath, olderPath}));
    QSignalSpy finished(quit.get(), &QuitFlow::finished);
    SavedMeeting older;
    older.id = QUuid::createUuid();
    older.title = QStringLiteral("Budget review");
    older.start = QDateTime::currentDateTimeUtc().addDays(-1);
    older.end = older.start.addSecs(1800);
    older.lines.append({older.start, AudioSource::meeting, QStringLiteral("Ana"),
                        QStringLiteral("Said in the older meeting."), QString(), std::nullopt, false, false,
                        std::nullopt});
    startListening();
    sayLine(QStringLiteral("Said in the live meeting."));
    {
        FileSizeLimit full(64);
        ASSERT_TRUE(full.active());
        model->archive().save(older);
        stopListening();
        ASSERT_TRUE(model->archive().isUnsaved(older.id));
        ASSERT_TRUE(model->archive().isUnsaved(model->store().meetingId()));
    }
    quit->request();
    ASSERT_TRUE(quit->question());
    quit->question()->answer(Answer::Export);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(livePath); }));
    settle();
    EXPECT_EQ(finished.count(), 0);
    ASSERT_TRUE(quit->question()) << "the older meeting would still be lost";
    EXPECT_FALSE(QFile::exists(olderPath));

    quit->question()->answer(Answer::Export);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    const auto contents = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_TRUE(contents(livePath).contains("Said in the live meeting."));
    EXPECT_TRUE(contents(olderPath).contains("Said in the older meeting."));
}

// "Export and Quit…" keeps the meetings alone. With the settings or the saved voices still kept from
// their files (larger than the disk takes, where the smaller transcript fits), the question stays
// once the transcript is written, about them alone and with no export left to offer, and the
// program does not end until they are written or given up. The export stops standing for the live
// meeting once a line is said after it, and for every meeting once the person goes back to the
// program (Cancel): the meetings are asked about again.
TEST_F(QuitFlowTest, ExportAndQuitStillAsksAboutUnsavedSettingsAndVoices)
{
    enum class Then { tryAgainWithRoom, quitAnyway, sayALine, cancelAndQuitAgain };
    const QString voicesLost = QStringLiteral(
        "Tovi? couldn't save your voices: File too large. If you quit now, what isn't saved is lost.");
    const struct
    {
        const char *name;
        bool settings;
        bool voices;
        bool listening;
        Then then;
        QString message;
    } cases[] = {
        {"voices, tried again once there is room", false, true, false, Then::tryAgainWithRoom, voicesLost},
        {"settings and voices while listening, given up", true, true, true, Then::quitAnyway,
         QStringLiteral("Tovi? couldn't save your settings and voices: File too large. If you quit now, what "
                        "isn't saved is lost.")},
        {"voices while listening, a line said after the export", false, true, true, Then::sayALine,
         voicesLost},
        {"settings, cancelled and asked again", true, false, false, Then::cancelAndQuitAgain,
         QStringLiteral(
             "Tovi? couldn't save your settings: File too large. If you quit now, what isn't saved "
             "is lost.")},
    };
    AppSettings &settings = model->settings();
    VoiceProfileStore &voices = model->voiceProfiles();
    // A settings file and (below) a voices file larger than the transcript's export.
    settings.setAboutYou(QString(AppSettings::kMaxProfileFieldLength, u'a'));
    settle();
    double fontSize = 20;
    int person = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString exportPath = home.filePath(QStringLiteral("export-%1.md").arg(person));
        auto quit = quitFlow(std::make_shared<ChosenPath>(exportPath));
        QSignalSpy finished(quit.get(), &QuitFlow::finished);
        startListening();
        sayLine(QStringLiteral("Said while the disk is full."));
        fontSize += 1;
        const QString name = QStringLiteral("Person %1").arg(++person);
        {
            FileSizeLimit full(64);
            ASSERT_TRUE(full.active());
            autosave();
            if (!c.listening)
                stopListening();
            if (c.settings)
                settings.setTranslationFontSize(fontSize);
            if (c.voices)
                voices.remember(name, VoicePrint::Print(1024, 0.25f));
            settle();
            ASSERT_TRUE(model->session().unsavedReason());
            ASSERT_EQ(settings.unsaved(), c.settings);
            ASSERT_EQ(voices.unsaved(), c.voices);
            quit->request();
            ASSERT_TRUE(quit->question());
            ASSERT_TRUE(quit->question()->meetingsUnsaved());
        }
        {
            FileSizeLimit roomForTheTranscriptAlone(800);
            ASSERT_TRUE(roomForTheTranscriptAlone.active());
            quit->question()->answer(Answer::Export);
            ASSERT_TRUE(waitUntil([&] {
                return QFile::exists(exportPath) && (!quit->question() || !quit->question()->busy());
            }));
            settle();
            EXPECT_EQ(finished.count(), 0);
            ASSERT_TRUE(quit->question()) << "ended with the settings or voices unsaved";
            EXPECT_FALSE(quit->question()->meetingsUnsaved()) << "the export holds them";
            EXPECT_EQ(quit->question()->listening(), c.listening);
            EXPECT_EQ(quit->question()->message(), c.message);

            switch (c.then) {
            case Then::tryAgainWithRoom:
                break;
            case Then::quitAnyway:
                quit->question()->answer(Answer::QuitAnyway);
                break;
            case Then::sayALine:
                // A translation that arrives for a line already in the file loses nothing.
                model->store().setDraftTranslation(model->store().segments().back().id,
                                                   QStringLiteral("Dicho con el disco lleno."));
                settle();
                ASSERT_TRUE(quit->question());
                EXPECT_FALSE(quit->question()->meetingsUnsaved()) << "a translation of a line in the file";
                sayLine(QStringLiteral("Said after the export."));
                settle();
                ASSERT_TRUE(quit->question());
                EXPECT_TRUE(quit->question()->meetingsUnsaved()) << "the export lacks the new line";
                quit->question()->answer(Answer::QuitAnyway);
                break;
            case Then::cancelAndQuitAgain:
                quit->question()->answer(Answer::Cancel);
                EXPECT_FALSE(quit->question());
                quit->request();
                ASSERT_TRUE(quit->question());
                EXPECT_TRUE(quit->question()->meetingsUnsaved());
                quit->question()->answer(Answer::QuitAnyway);
                break;
            }
            if (c.then != Then::tryAgainWithRoom) {
                ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
            }
        }
        if (c.then == Then::tryAgainWithRoom) {
            quit->question()->answer(Answer::TryAgain);
            ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
        }
        const bool written = c.then == Then::tryAgainWithRoom;
        EXPECT_EQ(settingsFileHolds(QByteArray("englishFontSize=") + QByteArray::number(fontSize)),
                  c.settings && written);
        EXPECT_EQ(voicesFileHolds(name), c.voices && written);
        // What is held in memory is written by the next save that works.
        settings.syncFile();
        voices.save();
        model->session().saveUnsaved();
        model->session().resetTranscript(false);
    }
}

// The export takes the live meeting's text when its dialog opens: a line said while the dialog is
// open is not in the file, so quitting would still lose it and the question keeps asking about it.
TEST_F(QuitFlowTest, ALineSaidWhileTheExportDialogIsOpenKeepsTheMeetingAskedAbout)
{
    const QString path = home.filePath(QStringLiteral("live.md"));
    auto dialogs = std::make_shared<ChosenPath>(path);
    auto quit = quitFlow(dialogs);
    QSignalSpy finished(quit.get(), &QuitFlow::finished);
    startListening();
    sayLine(QStringLiteral("Said before the quit."));
    {
        FileSizeLimit full(64);
        ASSERT_TRUE(full.active());
        autosave();
        ASSERT_TRUE(model->session().unsavedReason());
        quit->request();
        ASSERT_TRUE(quit->question());
        ASSERT_TRUE(quit->question()->meetingsUnsaved());
    }
    {
        // Room for the exported transcript, not for the meeting's own file.
        FileSizeLimit roomForTheTranscriptAlone(800);
        ASSERT_TRUE(roomForTheTranscriptAlone.active());
        dialogs->whileOpen = [this] { sayLine(QStringLiteral("Said while the dialog is open.")); };
        quit->question()->answer(Answer::Export);
        ASSERT_TRUE(
            waitUntil([&] { return QFile::exists(path) && quit->question() && !quit->question()->busy(); }));
        settle();
        EXPECT_EQ(finished.count(), 0);
        ASSERT_TRUE(quit->question());
        EXPECT_TRUE(model->session().unsavedReason());
        EXPECT_TRUE(quit->question()->meetingsUnsaved()) << "the file lacks the line said meanwhile";
        quit->question()->answer(Answer::QuitAnyway);
        EXPECT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    }
}

// The quit path writes the settings and the saved voices once more before the program ends; when
// that fails, the question comes back at once, without another write of its own (each is the
// whole voices file again, and a line in the log).
TEST_F(QuitFlowTest, AQuitPathThatCannotWriteTheVoicesAsksWithoutWritingThemAgain)
{
    auto quit = quitFlow();
    QSignalSpy finished(quit.get(), &QuitFlow::finished);
    VoiceProfileStore &voices = model->voiceProfiles();
    startListening();
    FileSizeLimit full(64);
    ASSERT_TRUE(full.active());
    voices.remember(QStringLiteral("Anna"), VoicePrint::Print(16, 0.25f));
    settle();
    ASSERT_TRUE(voices.unsaved());
    quit->request();
    ASSERT_TRUE(quit->question());
    ASSERT_TRUE(quit->question()->listening());

    LogCapture log;
    quit->question()->answer(Answer::Quit);
    ASSERT_TRUE(waitUntil([&] { return quit->question() != nullptr; }));
    EXPECT_FALSE(quit->question()->listening());
    EXPECT_TRUE(quit->question()->unsaved());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(log.lines().filter(QStringLiteral("couldn't save voices")).size(), 1);
}

} // namespace
} // namespace daloro::test
