#include "AppModelTestSupport.h"

#include "support/LogCapture.h"
#include "transcript/MeetingArchive.h"

#include <QSignalSpy>

namespace daloro::test {
namespace {

// Every control's text and enabled state in each state the session can be in.
TEST_F(AppModelTest, CommandTextsAndEnablementFollowTheSessionState)
{
    struct Row
    {
        const char *state;
        QString menuTitle;
        QString buttonTitle;
        bool canToggle;
        bool canStop;
        bool canCatchUp;
        bool canSummarize;
    };
    const QString start = QStringLiteral("Start Listening");
    const Row rows[] = {
        // state                     menu title                      button    toggle stop  catch-up summary
        {"idle, no lines", start, QStringLiteral("Start"), true, false, false, false},
        {"idle, lines", start, QStringLiteral("Start"), true, false, true, true},
        {"idle, on-device only", start, QStringLiteral("Start"), true, false, false, false},
        {"idle, summary loading", start, QStringLiteral("Start"), true, false, true, false},
        {"preparing (no lines yet)", start, QStringLiteral("Start"), false, false, false, false},
        {"listening", QStringLiteral("Pause Listening"), QStringLiteral("Pause"), true, true, true, true},
        {"pausing", start, QStringLiteral("Start"), false, false, true, true},
        {"paused", QStringLiteral("Resume Listening"), QStringLiteral("Resume"), true, true, true, true},
        {"stopping", start, QStringLiteral("Start"), false, false, true, true},
    };
    openModel();
    signIn(kAnn);

    // Brings the session into the row's state with one line on screen (except the first row).
    const auto enter = [&](const std::string &state) {
        if (state == "idle, no lines")
            return;
        if (state == "preparing (no lines yet)") {
            prepareEngine = [](FakeEngine &e) { e.holdStart = true; };
            model->toggleListening();
            ASSERT_TRUE(waitUntil([&] { return engines[AudioSource::meeting] && engine().held; }));
            return;
        }
        startListening();
        sayLine(QStringLiteral("A line."));
        if (state == "idle, lines" || state == "idle, on-device only" || state == "idle, summary loading") {
            model->stopListening();
            ASSERT_TRUE(waitUntil([&] { return !session().isBusy(); }));
            model->settings().setOnDeviceOnly(state == "idle, on-device only");
            if (state == "idle, summary loading") {
                // The summary's reply is held back by the backend.
                backend.script(QStringLiteral("/v1/summary"), emu::Behaviour::hold());
                model->summarize();
                ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
            }
        } else if (state == "pausing") {
            engine().holdPause = true;
            model->toggleListening();
        } else if (state == "paused") {
            model->toggleListening();
            ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::paused(); }));
        } else if (state == "stopping") {
            engine().holdStop = true;
            model->stopListening();
        }
        if (state == "pausing" || state == "stopping") {
            ASSERT_TRUE(waitUntil([&] { return engine().held; }));
        }
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.state);
        openModel();
        prepareEngine = nullptr;
        model->settings().setOnDeviceOnly(false);
        enter(row.state);
        EXPECT_EQ(model->listeningMenuTitle(), row.menuTitle);
        EXPECT_EQ(model->listeningButtonTitle(), row.buttonTitle);
        EXPECT_TRUE(model->listeningButtonHelp().endsWith(QStringLiteral("(Ctrl+Alt+T)")));
        EXPECT_EQ(model->canToggleListening(), row.canToggle);
        EXPECT_EQ(model->canStopListening(), row.canStop);
        EXPECT_EQ(model->canCatchUp(), row.canCatchUp);
        EXPECT_EQ(model->canSummarize(), row.canSummarize);
        if (engines[AudioSource::meeting] && engine().held)
            engine().release();
        ASSERT_TRUE(waitUntil([&] { return !session().isBusy(); }));
        backend.releaseHeld();
        engines.clear();
    }
}

TEST_F(AppModelTest, ListeningCommandsWhileSignedOutOnlyAskForTheSignInWindow)
{
    openModel();
    model->toggleListening();
    model->startListening();
    EXPECT_EQ(model->signInRequests(), 2);
    EXPECT_FALSE(model->subtitles().isVisible());
    EXPECT_TRUE(engines.empty());
    EXPECT_EQ(session().state(), SessionState::idle());
}

TEST_F(AppModelTest, TheListeningHotKeyCommandStartsPausesResumesAndBeginsANewMeeting)
{
    openModel();
    signIn(kAnn);
    startListening();
    EXPECT_TRUE(model->subtitles().isVisible());
    sayLine(QStringLiteral("First meeting."));
    const QUuid first = model->store().meetingId();

    model->toggleListening();
    ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::paused(); }));
    model->subtitles().hide();
    model->archive().save(SavedMeeting{});
    model->selectMeeting(QUuid::createUuid());
    model->toggleListening();
    ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::listening(); }));
    EXPECT_FALSE(model->selectedMeeting()) << "resuming shows the live meeting";
    EXPECT_TRUE(model->subtitles().isVisible());
    EXPECT_EQ(engine().resumes, 1);

    stopListening();
    // Starting again with lines on screen and saving on: the old meeting is in the history and a new
    // one begins.
    model->toggleListening();
    ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::listening(); }));
    EXPECT_NE(model->store().meetingId(), first);
    EXPECT_TRUE(model->store().segments().isEmpty());
    EXPECT_TRUE(std::any_of(model->archive().meetings().begin(), model->archive().meetings().end(),
                            [&](const MeetingHeader &m) { return m.id == first; }));

    // With saving off a restart continues the same transcript.
    sayLine(QStringLiteral("Second meeting."));
    const QUuid second = model->store().meetingId();
    stopListening();
    model->settings().setSaveTranscripts(false);
    model->toggleListening();
    ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::listening(); }));
    EXPECT_EQ(model->store().meetingId(), second);
    EXPECT_EQ(model->store().segments().size(), 1);
}

TEST_F(AppModelTest, SubtitlesAndCatchUpCommands)
{
    openModel();
    signIn(kAnn);
    model->toggleSubtitles();
    EXPECT_TRUE(model->subtitles().isVisible());
    model->toggleSubtitles();
    EXPECT_FALSE(model->subtitles().isVisible());

    // The catch-up card (with nothing said yet, it says so without asking the backend).
    const auto card = [&] { return model->catchUp().state().has_value(); };
    model->settings().setOnDeviceOnly(true);
    model->toggleCatchUp();
    EXPECT_FALSE(card());
    EXPECT_FALSE(model->subtitles().isVisible());

    model->settings().setOnDeviceOnly(false);
    model->toggleCatchUp();
    EXPECT_TRUE(card());
    EXPECT_TRUE(model->subtitles().isVisible()) << "the card is drawn on the subtitles";
    model->toggleCatchUp();
    EXPECT_FALSE(card());
    EXPECT_TRUE(model->subtitles().isVisible());
}

TEST_F(AppModelTest, MeetingCommands)
{
    openModel();
    signIn(kAnn);
    SavedMeeting saved;
    saved.id = QUuid::createUuid();
    saved.title = QStringLiteral("Standup");
    saved.start = QDateTime::currentDateTimeUtc().addSecs(-3600);
    saved.end = saved.start.addSecs(60);
    saved.lines = {SavedMeeting::Line{}, SavedMeeting::Line{}};
    saved.lines[0].timestamp = saved.lines[1].timestamp = saved.start;
    model->archive().save(saved);
    const auto stored = [&] { return *model->archive().loadMeeting(saved.id); };

    // Selection: the live meeting is "no selection".
    model->selectMeeting(model->store().meetingId());
    EXPECT_FALSE(model->selectedMeeting());
    EXPECT_FALSE(model->selectedSavedMeeting());
    model->selectMeeting(saved.id);
    EXPECT_EQ(model->selectedSavedMeeting()->id, saved.id);

    // Renaming: spaces only remove the title; an unknown id changes nothing.
    model->renameMeeting(saved.id, QStringLiteral("   "));
    EXPECT_FALSE(stored().title);
    model->renameMeeting(saved.id, QStringLiteral("  Review \n"));
    EXPECT_EQ(stored().title, QStringLiteral("Review"));
    model->renameMeeting(QUuid::createUuid(), QStringLiteral("Nothing"));
    EXPECT_EQ(model->archive().meetings().size(), 1);

    // Bookmarks toggle to true and back to absent; an index outside the lines changes nothing.
    model->updateSavedMeeting(saved.id, 1);
    EXPECT_EQ(stored().lines[1].bookmarked, true);
    model->updateSavedMeeting(saved.id, 1);
    EXPECT_EQ(stored().lines[1].bookmarked, std::nullopt);
    model->updateSavedMeeting(saved.id, 5);
    EXPECT_EQ(stored().lines, saved.lines);

    // The live meeting: renamed and saved; not deleted while listening; deleted while idle.
    startListening();
    sayLine(QStringLiteral("Live."));
    const QUuid live = model->store().meetingId();
    model->renameMeeting(live, QStringLiteral(" Live one "));
    EXPECT_EQ(model->store().meetingTitle(), QStringLiteral("Live one"));
    model->archive().waitForWrites(); // the live meeting's file is written on the archive's writer
    EXPECT_TRUE(QFileInfo::exists(accountFolder(annId) + QStringLiteral("/Meetings/") + savedFile(live)));
    model->deleteMeeting(live);
    EXPECT_EQ(model->store().meetingId(), live);
    stopListening();
    model->deleteMeeting(live);
    EXPECT_NE(model->store().meetingId(), live);
    EXPECT_TRUE(model->store().segments().isEmpty());
    model->archive().waitForWrites();
    EXPECT_FALSE(QFileInfo::exists(accountFolder(annId) + QStringLiteral("/Meetings/") + savedFile(live)));

    // Deleting the selected saved meeting clears the selection.
    model->selectMeeting(saved.id);
    model->deleteMeeting(saved.id);
    EXPECT_FALSE(model->selectedMeeting());
    EXPECT_TRUE(model->archive().meetings().isEmpty());
}

// Delete All from the history window goes through the same rule as one delete: the live meeting's
// copy stays while it is being recorded (it would be written again at once), every other meeting
// goes, with one change of the archive; the selection of a deleted meeting is cleared.
TEST_F(AppModelTest, DeletingManyMeetingsSparesTheLiveCopyWhileRecording)
{
    openModel();
    signIn(kAnn);
    QList<QUuid> saved;
    for (int i = 0; i < 3; ++i) {
        SavedMeeting m;
        m.id = QUuid::createUuid();
        m.start = m.end = QDateTime::currentDateTimeUtc().addSecs(-3600 * (i + 1));
        model->archive().save(m);
        saved.append(m.id);
    }
    startListening();
    sayLine(QStringLiteral("Live."));
    const QUuid live = model->store().meetingId();
    model->renameMeeting(live, QStringLiteral("Live one")); // saved into the archive
    ASSERT_TRUE(model->archive().header(live));
    EXPECT_FALSE(model->canDeleteMeeting(live));
    EXPECT_TRUE(model->canDeleteMeeting(saved[0]));
    model->selectMeeting(saved[1]);

    model->archive().waitForWrites(); // the live autosave's own notice comes first
    QSignalSpy changed(&model->archive(), &MeetingArchive::meetingsChanged);
    QList<QUuid> all = saved;
    all.prepend(live);
    EXPECT_TRUE(model->deleteMeetings(all)); // one was spared
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(model->archive().meetings().size(), 1);
    EXPECT_EQ(model->archive().meetings().constFirst().id, live);
    EXPECT_EQ(model->store().meetingId(), live);
    EXPECT_FALSE(model->selectedMeeting());

    // Once the session rests the live copy can go too, and a new meeting begins.
    stopListening();
    EXPECT_TRUE(model->canDeleteMeeting(live));
    EXPECT_FALSE(model->deleteMeetings({live}));
    EXPECT_TRUE(model->archive().meetings().isEmpty());
    EXPECT_NE(model->store().meetingId(), live);
}

TEST_F(AppModelTest, BecomingActiveReloadsTheAccountOnlyWhileTheSessionRests)
{
    openModel();
    signIn(kAnn);
    ASSERT_TRUE(waitUntil([&] { return model->account().hasAccount() && !model->account().isLoading(); }));
    const auto loads = [&] {
        qsizetype n = 0;
        for (const auto &request : backend.requests())
            n += request.method == "GET" && request.path.endsWith(QStringLiteral("v1/me")) ? 1 : 0;
        return n;
    };
    const qsizetype before = loads();
    model->applicationBecameActive();
    ASSERT_TRUE(waitUntil([&] { return loads() == before + 1; }));

    startListening();
    settle();
    const qsizetype listening = loads();
    model->applicationBecameActive();
    settle();
    EXPECT_EQ(loads(), listening);
}

TEST_F(AppModelTest, QuittingStopsALiveSessionAndSavesTheMeeting)
{
    openModel();
    signIn(kAnn);
    startListening();
    sayLine(QStringLiteral("Said before quitting."));
    EXPECT_TRUE(model->quitNeedsConfirmation());
    await(model->prepareToQuit());
    EXPECT_EQ(session().state(), SessionState::idle());
    EXPECT_EQ(meetingFiles(annId), QStringList{savedFile(model->store().meetingId())});
}

} // namespace
} // namespace daloro::test
