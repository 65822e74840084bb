#include "AppModelTestSupport.h"

#include <QSignalSpy>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;

const QString kCatchUp = QStringLiteral("/v1/catch-up");
const QString kReplies = QStringLiteral("/v1/replies");
const QString kSummary = QStringLiteral("/v1/summary");

// A speech output that records what it was asked to read and stop.
struct SpeechLog
{
    QStringList spoken;
    int stops = 0;
};

class RecordingPlayer final : public SpeechPlayer
{
public:
    explicit RecordingPlayer(std::shared_ptr<SpeechLog> log)
        : m_log(std::move(log))
    {}
    void speak(const QString &text, MeetingLanguage, std::function<void()>) override
    {
        m_log->spoken.append(text);
    }
    void stop() override { ++m_log->stops; }

private:
    std::shared_ptr<SpeechLog> m_log;
};

// The assistant as the program has it: built by the application model over its backend client,
// clock, store and archive, reached through the model's commands and the session's own hooks.
class AssistantWiringTest : public AppModelTest
{
protected:
    void TearDown() override
    {
        // Held replies go out to nobody before the model's requests are gone.
        backend.releaseHeld();
        AppModelTest::TearDown();
    }

    bool catchUpIs(CatchUpState::Kind kind)
    {
        const auto &state = model->catchUp().state();
        return state && state->kind == kind;
    }
    bool repliesAre(AskedYouState::Replies::Kind kind)
    {
        const auto &state = model->askedYou().state();
        return state && state->replies && state->replies->kind == kind;
    }
    bool summaryIs(const QUuid &id, SummaryState::Kind kind)
    {
        const auto state = model->summaries().entry(id);
        return state && state->kind == kind;
    }
    void sayLines(std::initializer_list<const char *> lines)
    {
        for (const char *line : lines)
            sayLine(QString::fromUtf8(line));
    }
};

TEST_F(AssistantWiringTest, TheCatchUpCommandSummarisesTheLiveLinesAtTheBackendAndTheCardHidesAMinuteLater)
{
    openModel();
    signIn(kAnn);
    startListening();
    sayLines({"Good morning.", "Shall we start?"});
    model->subtitles().hide();

    model->toggleCatchUp();
    EXPECT_TRUE(model->subtitles().isVisible()) << "the card is drawn on the subtitles";
    ASSERT_TRUE(waitUntil([&] { return catchUpIs(CatchUpState::Kind::ready); }));
    const auto &points = model->catchUp().state()->summary.points;
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points.at(1).text, QStringLiteral("Shall we start?"));
    EXPECT_EQ(backend.requests(kCatchUp).size(), 1);

    // The card's timer runs on the model's clock.
    clock->advance(59s);
    settle();
    EXPECT_TRUE(model->catchUp().state());
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return !model->catchUp().state(); }));
}

TEST_F(AssistantWiringTest, ALineThatAsksTheUserBringsUpRepliesAndANewMeetingForgetsThem)
{
    openModel();
    signIn(kAnn);
    model->settings().setDisplayName(QStringLiteral("Ann"));
    startListening();
    sayLines({"Good morning.", "Ann, could you share the deck?"});

    // The enhanced translation says the line is for the user; the session asks for replies.
    ASSERT_TRUE(waitUntil([&] { return repliesAre(AskedYouState::Replies::Kind::ready); }));
    const Segment &question = model->store().segments().last();
    EXPECT_EQ(model->askedYou().state()->segmentId, question.id);
    EXPECT_TRUE(question.toUser);
    EXPECT_EQ(backend.requests(kReplies).size(), 1);
    EXPECT_FALSE(model->askedYou().state()->replies->replies.isEmpty());

    // Stopping leaves the card; listening again begins a new meeting without it or its replies.
    stopListening();
    EXPECT_TRUE(model->askedYou().state());
    startListening();
    EXPECT_FALSE(model->askedYou().state());
    EXPECT_TRUE(model->askedYou().cachedReplies().isEmpty());
}

TEST_F(AssistantWiringTest, AStopAfterFourLinesOffersASummaryWhichTheCommandMakesAndSavesWithTheMeeting)
{
    openModel();
    signIn(kAnn);
    startListening();
    sayLines({"One.", "Two.", "Three.", "Four."});
    const QUuid id = model->store().meetingId();
    stopListening();
    EXPECT_EQ(session().summaryOffers(), 1);

    EXPECT_TRUE(model->canSummarize());
    QSignalSpy commands(model.get(), &AppModel::commandsChanged);
    model->summarize();
    EXPECT_TRUE(summaryIs(id, SummaryState::Kind::loading));
    EXPECT_FALSE(model->canSummarize()) << "not twice at once";
    EXPECT_GT(commands.size(), 0);

    ASSERT_TRUE(waitUntil([&] { return summaryIs(id, SummaryState::Kind::ready); }));
    EXPECT_TRUE(model->canSummarize());
    EXPECT_EQ(backend.requests(kSummary).size(), 1);
    const MeetingSummary summary = model->summaries().entry(id)->summary;
    EXPECT_EQ(summary.lineCount, 4);
    // In the meeting file of the account it was recorded for.
    ASSERT_EQ(meetingFiles(annId), QStringList{savedFile(id)});
    const auto saved = model->archive().loadMeeting(id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->summary, summary);
}

TEST_F(AssistantWiringTest, TheComposedReplyIsReadAloudThroughTheServicesPlayerUntilTheCardChanges)
{
    const auto log = std::make_shared<SpeechLog>();
    for (const bool withPlayer : {true, false}) {
        SCOPED_TRACE(withPlayer ? "a speech output" : "no speech output");
        speechPlayers = nullptr;
        if (withPlayer)
            speechPlayers = [log] { return std::make_unique<RecordingPlayer>(log); };
        openModel();
        if (!model->auth().state().isSignedIn())
            signIn(kAnn);
        ASSERT_TRUE(model->readAloud());
        ComposerModel &composer = model->composer();
        composer.composeReply(QStringLiteral("See you tomorrow"));
        ASSERT_TRUE(waitUntil(
            [&] { return composer.state() && composer.state()->kind == ComposerState::Kind::ready; }));
        const QString polite = composer.state()->reply.polite.text;
        model->readAloud()->speak(polite, MeetingLanguage::english);
        if (!withPlayer) {
            EXPECT_FALSE(model->readAloud()->speaking()) << "nothing to read with";
            continue;
        }
        EXPECT_EQ(model->readAloud()->speaking(), polite);
        EXPECT_EQ(log->spoken, QStringList{polite});

        // Adding the reply to the transcript keeps the card, and the reading; closing it stops both.
        composer.addComposedReply(ReplyTone::polite);
        EXPECT_EQ(model->readAloud()->speaking(), polite);
        composer.close();
        EXPECT_FALSE(model->readAloud()->speaking());
        EXPECT_EQ(log->stops, 1);
    }
}

// The assistant's state belongs to the account shown. A switch (at once while the session rests,
// after the stop while it listens) drops the cards and the summaries in flight, and a reply that
// comes late lands in neither account's meetings nor under the next account's data.
TEST_F(AssistantWiringTest, ASwitchOfAccountDropsTheAssistantsStateAndItsLateRepliesReachNoOne)
{
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "switch while listening" : "switch while resting");
        backend.clearRequests();
        openModel();
        signIn(kAnn);
        startListening();
        sayLines({"One.", "Two.", "Three.", "Four."});
        const QUuid meeting = model->store().meetingId();
        if (!listening)
            stopListening();
        model->composer().composeReply(QStringLiteral("Thanks"));
        ASSERT_TRUE(waitUntil([&] { return model->composer().state()->kind == ComposerState::Kind::ready; }));
        backend.script(kSummary, emu::Behaviour::hold());
        backend.script(kCatchUp, emu::Behaviour::hold());
        model->summarize();
        model->toggleCatchUp();
        ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 2; }));

        if (listening)
            engine().holdStop = true;
        model->auth().signOutLocally();
        signIn(kBob);
        if (listening) {
            // Ann's meeting is still shown while it stops; nothing more of it goes to the backend,
            // which now serves Bob.
            ASSERT_TRUE(model->isSwitchingAccount());
            EXPECT_FALSE(model->canCatchUp());
            EXPECT_FALSE(model->canSummarize());
            model->toggleCatchUp(); // closes the card shown
            model->toggleCatchUp(); // would open a new one
            EXPECT_FALSE(model->catchUp().state());
            EXPECT_EQ(backend.requests(kCatchUp).size(), 1);
            engine().release();
        }
        ASSERT_TRUE(waitUntil([&] { return model->accountId() == bobId; }));
        EXPECT_FALSE(model->catchUp().state());
        EXPECT_FALSE(model->composer().state());
        EXPECT_FALSE(model->summaries().entry(meeting));

        // The held replies go out now; nothing of them is taken.
        backend.releaseHeld();
        settle();
        EXPECT_FALSE(model->catchUp().state());
        EXPECT_FALSE(model->summaries().entry(meeting));
        EXPECT_TRUE(meetingFiles(bobId).isEmpty());
        EXPECT_TRUE(model->archive().meetings().isEmpty());

        // Back with Ann: her meeting as it was saved, without a summary, which she can ask for again.
        model->auth().signOutLocally();
        signIn(kAnn);
        ASSERT_TRUE(waitUntil([&] { return model->accountId() == annId; }));
        const auto saved = model->archive().loadMeeting(meeting);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->lines.size(), 4);
        EXPECT_FALSE(saved->summary);
        EXPECT_FALSE(model->summaries().summaryState(*saved));

        closeModel();
        secrets = MemorySecretStore();
        QDir(accountFolder(annId)).removeRecursively();
        engines.clear();
    }
}

} // namespace
} // namespace daloro::test
