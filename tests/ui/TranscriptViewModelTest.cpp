#include "ui/TranscriptViewModel.h"
#include "TranscriptTestSupport.h"
#include "ui/InstallOfferModel.h"
#include "ui/ReadinessModel.h"
#include "ui/SessionBannerModel.h"
#include "ui/SetupSheetPresenter.h"
#include "ui/StatusBarModel.h"

#include <QSignalSpy>

using namespace daloro;
using namespace daloro::test;

namespace {

class TranscriptViewModelTest : public TranscriptSessionTest
{
protected:
    Segment line(const QString &original)
    {
        Segment s;
        s.id = QUuid::createUuid();
        s.original = original;
        s.run = transcript.run();
        s.timestamp = clock->wallTime();
        return s;
    }
};

} // namespace

TEST(SetupSheetRule, ShownWhileSignedInAndSomethingOfTheSetupIsMissing)
{
    const struct
    {
        bool signedIn;
        int completedSetup;
        bool needsProfile;
        bool answeredVoice;
        bool shown;
    } cases[] = {
        {true, 2, false, true, false},                                 // all done
        {true, 1, false, true, true},                                  // setup not finished
        {true, 0, false, true, true},  {true, 2, true, true, true},    // an account without a profile
        {true, 2, false, false, true},                                 // the voice question unanswered
        {true, 3, false, true, false}, {false, 0, true, false, false}, // signed out: never
    };
    for (const auto &c : cases)
        EXPECT_EQ(SetupSheetPresenter::needed(c.signedIn, c.completedSetup, c.needsProfile, c.answeredVoice),
                  c.shown)
            << c.signedIn << c.completedSetup << c.needsProfile << c.answeredVoice;
}

TEST_F(TranscriptViewModelTest, TheSetupSheetFollowsTheSettingsAndTheSignIn)
{
    SetupSheetPresenter &sheet = *view->setupSheet();
    appSettings->setCompletedSetup(0);
    EXPECT_TRUE(sheet.shown());
    appSettings->setRecognizeVoices(false);
    appSettings->setCompletedSetup(2);
    ASSERT_FALSE(model->needsProfile());
    EXPECT_FALSE(sheet.shown()) << "finishing the setup takes the sheet away";

    appSettings->setCompletedSetup(1);
    EXPECT_TRUE(sheet.shown());
    await(store->signOut());
    EXPECT_FALSE(sheet.shown()) << "signed out, no sheet";
}

TEST_F(TranscriptViewModelTest, TheToolbarIsCompactBelow860)
{
    for (const auto &[width, compact] : {std::pair{1200.0, false}, std::pair{860.0, false},
                                         std::pair{859.5, true}, std::pair{640.0, true}}) {
        view->setDetailWidth(width);
        EXPECT_EQ(view->compactBar(), compact) << width;
    }
}

// Whether a New Meeting asks first, and what its question says.
TEST_F(TranscriptViewModelTest, ANewMeetingAsksOnlyWhenLinesWouldBeLostOrListeningGoesOn)
{
    // No lines: straight away, whatever the state.
    view->startNewMeeting();
    EXPECT_FALSE(view->confirmingNewMeeting());
    EXPECT_EQ(selected.size(), 1);

    // Idle with lines and saving on: saved, a new meeting, no question.
    appSettings->setSaveTranscripts(true);
    transcript.append(line(QStringLiteral("one")));
    const QUuid before = transcript.meetingId();
    view->startNewMeeting();
    EXPECT_FALSE(view->confirmingNewMeeting());
    EXPECT_NE(transcript.meetingId(), before);
    EXPECT_TRUE(transcript.segments().isEmpty());
    EXPECT_EQ(archive->meetings().size(), 1) << "the meeting went to the history first";

    // Listening with saving on: asked, naming the meeting as saved.
    startListening();
    transcript.append(line(QStringLiteral("two")));
    view->startNewMeeting();
    EXPECT_TRUE(view->confirmingNewMeeting());
    EXPECT_EQ(view->newMeetingMessage(),
              QStringLiteral(
                  "“Untitled meeting” is saved in Meeting History. Listening continues in the new meeting."));
    controller->renameMeeting(QStringLiteral("Budget"));
    EXPECT_EQ(
        view->newMeetingMessage(),
        QStringLiteral("“Budget” is saved in Meeting History. Listening continues in the new meeting."));
    view->cancelNewMeeting();
    EXPECT_FALSE(view->confirmingNewMeeting());
    EXPECT_EQ(transcript.segments().size(), 1) << "cancelling changes nothing";

    // Saving off: asked with the number of lines it clears; confirming clears them and listening
    // goes on.
    appSettings->setSaveTranscripts(false);
    transcript.append(line(QStringLiteral("three")));
    view->startNewMeeting();
    EXPECT_EQ(
        view->newMeetingMessage(),
        QStringLiteral("This clears all 2 lines, speaker names and the summary. Export first if you want "
                       "to keep them."));
    view->confirmNewMeeting();
    EXPECT_FALSE(view->confirmingNewMeeting());
    EXPECT_TRUE(transcript.segments().isEmpty());
    EXPECT_EQ(controller->state(), SessionState::listening());
    EXPECT_EQ(selected.last(), std::nullopt) << "the live meeting is shown";
    run(controller->stop());
}

// A New Meeting confirmed while the session stops would reset the store under the stop, which is
// saving that meeting: it waits for the transition and then acts.
TEST_F(TranscriptViewModelTest, ANewMeetingConfirmedDuringATransitionWaitsForItsEnd)
{
    appSettings->setSaveTranscripts(true);
    startListening();
    transcript.append(line(QStringLiteral("kept")));
    view->startNewMeeting();
    ASSERT_TRUE(view->confirmingNewMeeting());

    engine(AudioSource::meeting).holdStop = true;
    auto stopping = controller->stop();
    ASSERT_TRUE(controller->isBusy());
    const QUuid meeting = transcript.meetingId();
    view->confirmNewMeeting();
    EXPECT_EQ(transcript.meetingId(), meeting) << "nothing is reset mid-stop";
    EXPECT_EQ(transcript.segments().size(), 1);

    engine(AudioSource::meeting).release();
    run(std::move(stopping));
    EXPECT_EQ(controller->state(), SessionState::idle());
    EXPECT_NE(transcript.meetingId(), meeting) << "the new meeting begins once the stop ended";
    EXPECT_TRUE(transcript.segments().isEmpty());
    ASSERT_EQ(archive->meetings().size(), 1);
    EXPECT_EQ(archive->meetings().first().id, meeting);
    EXPECT_EQ(archive->meetings().first().lineCount, 1) << "the stopped meeting was saved whole";
}

// A summary's link to a line: the filter is cleared, the Transcript tab shown, the line scrolled to
// and highlighted for 2.5 s; a second line shown meanwhile keeps its own highlight.
TEST_F(TranscriptViewModelTest, ShowLineRevealsAndHighlightsForAMoment)
{
    for (int i = 0; i < 3; ++i)
        transcript.append(line(QStringLiteral("line %1").arg(i)));
    const QString first = transcript.segments()[0].id.toString(QUuid::WithoutBraces).toUpper();
    const QString second = transcript.segments()[1].id.toString(QUuid::WithoutBraces).toUpper();
    view->setQuery(QStringLiteral("zzz"));
    view->setBookmarksOnly(true);
    view->setTab(TranscriptViewModel::MeetingTab::Summary);

    view->showLine(5);
    EXPECT_EQ(view->query(), QStringLiteral("zzz")) << "an index outside the lines changes nothing";
    EXPECT_EQ(view->tab(), TranscriptViewModel::MeetingTab::Summary);

    view->showLine(0);
    EXPECT_EQ(view->query(), QString());
    EXPECT_FALSE(view->bookmarksOnly());
    EXPECT_EQ(view->tab(), TranscriptViewModel::MeetingTab::Transcript);
    EXPECT_EQ(view->lineToShowText(), first);
    EXPECT_EQ(view->highlightedLineText(), first);
    view->lineShown();
    EXPECT_EQ(view->lineToShowText(), QString());

    clock->advance(1s);
    view->showLine(1);
    EXPECT_EQ(view->highlightedLineText(), second);
    clock->advance(1500ms);
    EXPECT_EQ(view->highlightedLineText(), second) << "the first line's end leaves the second alone";
    clock->advance(1s);
    EXPECT_EQ(view->highlightedLineText(), QString());
}

TEST_F(TranscriptViewModelTest, DraftReplyAsksTheComposerForFocus)
{
    transcript.append(line(QStringLiteral("asked")));
    view->setTab(TranscriptViewModel::MeetingTab::Summary);
    view->draftReply(-1);
    EXPECT_EQ(view->tab(), TranscriptViewModel::MeetingTab::Transcript);
    EXPECT_EQ(view->composerFocusRequests(), 1);
    view->draftReply(0);
    EXPECT_FALSE(view->lineToShowText().isEmpty());
    view->draftReply(9);
    EXPECT_EQ(view->composerFocusRequests(), 3) << "even for a line that is not there";
}

// The tab follows what happens to the meeting: an offered summary shows the Summary tab, a new
// meeting and listening show the Transcript.
TEST_F(TranscriptViewModelTest, TabRules)
{
    transcript.append(line(QStringLiteral("one")));
    controller->offerSummary();
    if (controller->summaryOffers() > 0) {
        EXPECT_EQ(view->tab(), TranscriptViewModel::MeetingTab::Summary);
    }
    view->setTab(TranscriptViewModel::MeetingTab::Summary);
    startListening();
    EXPECT_EQ(view->tab(), TranscriptViewModel::MeetingTab::Transcript);
    view->setTab(TranscriptViewModel::MeetingTab::Summary);
    controller->resetTranscript(false);
    EXPECT_EQ(view->tab(), TranscriptViewModel::MeetingTab::Transcript);
    run(controller->stop());
}

// "Start Listening" on the checklist (and Return) only while the session rests: before the first
// words of a session that listens, it would pause it.
TEST_F(TranscriptViewModelTest, TheChecklistStartsOnlyWhileIdle)
{
    ReadinessModel &readiness = *view->readiness();
    appSettings->setCaptureMeeting(true);
    run(controller->refreshTranslationPack());
    ASSERT_FALSE(readiness.needsAction());
    EXPECT_TRUE(readiness.canStart());
    EXPECT_EQ(readiness.heading(), QStringLiteral("Ready to listen"));
    EXPECT_EQ(readiness.sentence(), QStringLiteral("English speech appears here with Spanish translations."));
    readiness.start();
    EXPECT_EQ(toggles, 1);

    startListening();
    EXPECT_FALSE(readiness.canStart());
    readiness.start();
    EXPECT_EQ(toggles, 1) << "listening: the checklist starts nothing";
    run(controller->pause());
    EXPECT_FALSE(readiness.canStart());
    run(controller->stop());
    EXPECT_TRUE(readiness.canStart());

    // Both sources off: missing, nothing to start.
    appSettings->setCaptureMeeting(false);
    appSettings->setCaptureMic(false);
    EXPECT_TRUE(readiness.needsAction());
    EXPECT_EQ(readiness.heading(), QStringLiteral("Before you start"));
    EXPECT_FALSE(readiness.canStart());
    EXPECT_EQ(readiness.hint(), QString()) << "no hot key held, no hint";
}

// A pack that can be installed is offered from the checklist; "Not Now" withdraws the offer and
// "Install" installs it.
TEST_F(TranscriptViewModelTest, TheInstallOfferNamesThePackage)
{
    translation->status = TranslationPackStatus::supported;
    run(controller->refreshTranslationPack());
    const QVariantList items = view->readiness()->items();
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(items[1].toMap()[QStringLiteral("canDownload")].toBool());
    InstallOfferModel &offer = *view->installOffer();
    EXPECT_FALSE(offer.shown());
    view->readiness()->download();
    ASSERT_TRUE(offer.shown());
    EXPECT_EQ(offer.pairLabel(), QStringLiteral("English → Spanish"));
    EXPECT_EQ(offer.packageName(), QStringLiteral("pack-en-es"));
    offer.notNow();
    EXPECT_FALSE(offer.shown());
    EXPECT_EQ(translation->installs, 0);

    view->readiness()->download();
    offer.install();
    ASSERT_TRUE(waitUntil([&] { return !offer.installing(); }));
    EXPECT_EQ(translation->installs, 1);
    EXPECT_FALSE(offer.shown());
    EXPECT_EQ(controller->translationPackStatus(), TranslationPackStatus::installed);
}

// A language changed while idle renames the pair in every place that shows it, also when the new
// pair's pack has the same status as the old one's (so that only the name changes). Each place is
// read as a view reads it: when it says it changed.
TEST_F(TranscriptViewModelTest, ALanguageChangeRenamesThePairWhereverItIsShown)
{
    translation->status = TranslationPackStatus::supported;
    run(controller->refreshTranslationPack());
    ReadinessModel &readiness = *view->readiness();
    InstallOfferModel &offer = *view->installOffer();
    StatusBarModel bar(*controller, *store, model.get());
    readiness.download();
    ASSERT_TRUE(offer.shown());
    const auto packTitle = [&] {
        return readiness.items().at(1).toMap()[QStringLiteral("title")].toString();
    };
    QString checklistShows = packTitle();
    QString offerShows = offer.pairLabel();
    QObject::connect(&readiness, &ReadinessModel::changed, &readiness, [&] { checklistShows = packTitle(); });
    QObject::connect(&offer, &InstallOfferModel::changed, &offer, [&] { offerShows = offer.pairLabel(); });
    ASSERT_EQ(bar.packPrompt(), QStringLiteral("Download English → Spanish pack"));

    const int checks = translation->checks;
    appSettings->setSourceLanguage(MeetingLanguage::japanese);
    ASSERT_TRUE(waitUntil([&] { return translation->checks > checks; }));
    settle();
    ASSERT_EQ(controller->translationPackStatus(), TranslationPackStatus::supported);
    EXPECT_EQ(checklistShows, QStringLiteral("Japanese → Spanish translation pack"));
    EXPECT_EQ(readiness.sentence(),
              QStringLiteral("Japanese speech appears here with Spanish translations."));
    EXPECT_EQ(bar.packPrompt(), QStringLiteral("Download Japanese → Spanish pack"));
    EXPECT_EQ(offerShows, QStringLiteral("Japanese → Spanish"));
}

// Where the desktop has no sound settings to open, the banner's "Open Sound Settings" says so in a
// line under the banner, and keeps its button; the line goes with that banner.
TEST_F(TranscriptViewModelTest, SoundSettingsThatCannotOpenAreSaidUnderTheBanner)
{
    startListening();
    engine(AudioSource::meeting).sendSilentInput(true);
    SessionBannerModel &banner = *view->banner();
    ASSERT_EQ(banner.actions(), QStringList{QStringLiteral("Open Sound Settings")});
    EXPECT_EQ(banner.note(), QString());
    permissions.openFailure = QStringLiteral("No sound settings app is installed: install pavucontrol.");
    banner.perform(0);
    EXPECT_EQ(permissions.settingsOpened, 1);
    EXPECT_EQ(banner.note(), *permissions.openFailure);
    EXPECT_EQ(banner.actions(), QStringList{QStringLiteral("Open Sound Settings")});
    engine(AudioSource::meeting).sendSilentInput(false);
    EXPECT_FALSE(banner.shown());
    EXPECT_EQ(banner.note(), QString());
}

// No sound server answers: the checklist's audio row says so (and "Start Listening" is not
// offered) instead of a check mark, until one answers again.
TEST_F(TranscriptViewModelTest, TheChecklistSaysWhenNoSoundServerAnswers)
{
    FakeSoundServer sound;
    permissions.sound = &sound;
    view.reset();
    controller.reset();
    makeController();
    view = std::make_unique<TranscriptViewModel>(windowServices());
    appSettings->setCaptureMeeting(true);
    run(controller->refreshTranslationPack());
    ReadinessModel &readiness = *view->readiness();
    ASSERT_TRUE(readiness.canStart());
    QString audioShows;
    QObject::connect(&readiness, &ReadinessModel::changed, &readiness, [&] {
        audioShows = readiness.items().at(2).toMap()[QStringLiteral("detail")].toString();
    });
    const QString problem = QStringLiteral("No sound server answers (connect to sound server failed).");
    sound.setProblem(problem);
    EXPECT_EQ(audioShows, problem);
    EXPECT_EQ(readiness.items().at(2).toMap()[QStringLiteral("status")].toInt(),
              int(ReadinessModel::Status::Missing));
    EXPECT_FALSE(readiness.canStart());

    // A start fails on it: the banner and the status bar say it (each its own text, the notice and
    // the last error), and the row says it no more, naming its sources, still marked missing.
    StatusBarModel statusBar(*controller, *store, model.get());
    run(controller->start());
    ASSERT_EQ(view->banner()->text(), problem);
    EXPECT_EQ(statusBar.text(), problem);
    EXPECT_EQ(audioShows, QStringLiteral("Meeting audio"));
    EXPECT_EQ(readiness.items().at(2).toMap()[QStringLiteral("status")].toInt(),
              int(ReadinessModel::Status::Missing));
    // The banner dismissed (and with it the error): the row is the one place that says it again.
    view->banner()->dismiss();
    EXPECT_FALSE(view->banner()->shown());
    EXPECT_EQ(audioShows, problem);
    sound.setProblem(std::nullopt);
    EXPECT_EQ(audioShows, QStringLiteral("Meeting audio"));
    EXPECT_TRUE(readiness.canStart());
    view.reset();
    controller.reset();
    permissions.sound = nullptr;
    makeController();
}

// "Add 5 Hours" opens one checkout at a time, and a failed one says why in the session's error.
TEST_F(TranscriptViewModelTest, TheTopUpRunsOnceAndShowsItsFailure)
{
    controller->setNotice(SessionNotice{QStringLiteral("Out of time"), SessionNotice::Kind::outOfTime});
    SessionBannerModel &banner = *view->banner();
    ASSERT_TRUE(banner.shown());
    ASSERT_EQ(banner.actions().size(), 1);
    const bool paid = model->hasPaidPlan();
    if (!paid) {
        EXPECT_EQ(banner.actions().first(), QStringLiteral("Upgrade"));
        emu::BackendEmulator::Account account = backend.account();
        account.planName = QStringLiteral("pro");
        backend.setAccount(account);
        ASSERT_TRUE(runTask(model->load()));
    }
    ASSERT_EQ(banner.actions(), QStringList{QStringLiteral("Add 5 Hours")});

    backend.script("v1/billing/checkout", emu::Behaviour::hold());
    banner.perform(0);
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    banner.perform(0);
    banner.perform(0);
    EXPECT_TRUE(banner.toppingUp());
    backend.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !banner.toppingUp(); }));
    EXPECT_EQ(opened.size(), 1) << "one checkout for three presses";
    EXPECT_FALSE(controller->lastError().has_value());

    backend.script("v1/billing/checkout",
                   emu::BackendEmulator::error(500, "SERVER_ERROR", "Billing is down."));
    banner.perform(0);
    ASSERT_TRUE(waitUntil([&] { return !banner.toppingUp(); }));
    EXPECT_EQ(controller->lastError(), QStringLiteral("Billing is down."));
}
