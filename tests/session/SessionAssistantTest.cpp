/*
 * Drives the session's catch-up, reply suggestions, composing and meeting summaries through the
 * controller, from lines put into the transcript to the state each model shows. Requests go to the
 * backend emulator, which answers at once unless a script holds the answer or keeps silent, and
 * time passes as the tests advance the fixture's clock. A model shows its loading state within the
 * call that starts it, so tests check that directly, then wait for the outcome. Limits and hide
 * timers are checked one second before they fall due and again when they do. Late answers are
 * released after a newer request or a dismissal, to show that they change nothing.
 */
#include "SessionTestSupport.h"
#include "session/AskedYouModel.h"
#include "session/CatchUpModel.h"
#include "session/ComposerModel.h"
#include "session/SummaryModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

namespace {

// The same string scripts the emulator and looks up the requests it recorded, so a script and its
// check cannot name different paths.
const QString kCatchUp = QStringLiteral("/v1/catch-up");
const QString kReplies = QStringLiteral("/v1/replies");
const QString kCompose = QStringLiteral("/v1/compose");
const QString kSummary = QStringLiteral("/v1/summary");

// The assistant's features over the session fixture: lines go straight into the transcript (with
// the wall-clock age the catch-up span looks at), requests to the backend emulator.
class AssistantTest : public SessionTest
{
protected:
    void TearDown() override
    {
        // The controller goes before the base fixture is torn down, so that requests ending in the
        // loop below still find the clock, transcript and backend they may use. In a test that has
        // already reset the controller this does nothing.
        controller.reset();
        // Requests and timers the controller's going cancelled end on the next turns of the loop.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        SessionTest::TearDown();
    }

    // Appends a line as the recogniser and translator would leave it when finished, without
    // running either. `addLine("Two.", 20)` gives "Two." from speaker 1, translated as "[es] Two."
    // and stamped 20 s before the clock's wall time. The returned copy has the same id as the line
    // in the transcript, which is how tests name a question.
    Segment addLine(const char *text, qint64 secondsAgo = 0, bool toUser = false,
                    AudioSource source = AudioSource::meeting, bool translated = true)
    {
        Segment line;
        line.id = QUuid::createUuid();
        line.source = source;
        // Microphone lines get no speaker; a summary request labels them "Me", and speaker "1" of
        // the meeting "Speaker 1".
        if (source == AudioSource::meeting)
            line.speaker = QStringLiteral("1");
        line.run = transcript.run();
        line.original = QString::fromUtf8(text);
        line.timestamp = clock->wallTime().addSecs(-secondsAgo);
        // An untranslated line still has the refined status below. Reply and compose requests
        // leave such a line out of the recent lines they send, and each has a test with one.
        if (translated)
            line.refinedTranslation = QStringLiteral("[es] ") + line.original;
        line.status = SegmentStatus::refined();
        line.toUser = toUser;
        transcript.append(line);
        return line;
    }

    // The emulator gives a script to the request that arrives: a limit reached before its request
    // went out would cancel it unsent and leave the script to catch the next request. So a test
    // clears the requests, scripts, asks, and reaches the limit only once this holds.
    [[nodiscard]] bool arrived(const QString &path)
    {
        // An earlier request to the same path would satisfy this at once, which is why the
        // requests are cleared first.
        return waitUntil([&] { return !backend.requests(path).isEmpty(); });
    }

    // The JSON body of a recorded request, the newest one when the index is negative. At least one
    // request to the path must have been recorded. A body that is no JSON object reads as an empty
    // one, so the checks on its fields fail rather than crash.
    QJsonObject sent(const QString &path, qsizetype index = -1) const
    {
        // Kept in a local because `request` refers into it.
        const auto requests = backend.requests(path);
        const auto &request = index < 0 ? requests.last() : requests.at(index);
        return QJsonDocument::fromJson(request.body).object();
    }

    // Keeps the order and the number of the lines: one without an "original" becomes an empty
    // string instead of being skipped, so a comparison with the expected list still fails on it.
    static QStringList originals(const QJsonArray &lines)
    {
        QStringList out;
        for (const QJsonValue &line : lines)
            out.append(line[QLatin1String("original")].toString());
        return out;
    }

    // These go through the controller at each call, so they must not be used once a test has reset
    // it.
    CatchUpModel &catchUp() { return *controller->catchUp(); }
    AskedYouModel &askedYou() { return *controller->askedYou(); }
    ComposerModel &composer() { return *controller->composer(); }
    SummaryModel &summaries() { return *controller->summaries(); }

    // A hidden card has no state and counts as not of the kind, so this can be polled before the
    // card shows.
    bool catchUpIs(CatchUpState::Kind kind) { return catchUp().state() && catchUp().state()->kind == kind; }
    bool composerIs(ComposerState::Kind kind)
    {
        return composer().state() && composer().state()->kind == kind;
    }
    // Two things can be absent here: the card, and the replies on a card that shows the question
    // alone. Both give false.
    bool repliesAre(AskedYouState::Replies::Kind kind)
    {
        const auto &state = askedYou().state();
        return state && state->replies && state->replies->kind == kind;
    }
    // The meeting as the archive holds it whole.
    SavedMeeting stored(const QUuid &id)
    {
        // EXPECT rather than ASSERT, since ASSERT needs a function that returns void. A meeting
        // not found records the failure and comes back as a default one.
        const auto meeting = archive->loadMeeting(id);
        EXPECT_TRUE(meeting);
        return meeting.value_or(SavedMeeting{});
    }

    // Summary states are kept by meeting id, so the live meeting and saved ones are asked about in
    // the same way; no entry gives false.
    bool summaryIs(const QUuid &id, SummaryState::Kind kind)
    {
        const auto state = summaries().entry(id);
        return state && state->kind == kind;
    }
};

// ---- catch-up ------------------------------------------------------------------------------------

TEST_F(AssistantTest, ACatchUpCoversItsSpanTakesTheNewestQuestionInItAndHidesAMinuteAfterItsOutcome)
{
    // The ages are set against the spans used below: 20 s lies in both one and three minutes, 90 s
    // and 100 s in three minutes only, and 300 s in neither.
    addLine("Older question?", 300, true);
    const Segment first = addLine("First question?", 100, true);
    const Segment second = addLine("Second question?", 90, true);
    addLine("Just now.", 20);

    // A stored span below one minute counts as one minute, and stays stored as it was.
    appSettings->setCatchUpMinutes(0);
    // Without an argument the span comes from the settings.
    catchUp().start();
    EXPECT_EQ(catchUp().state(), CatchUpState::loading(1));
    ASSERT_TRUE(waitUntil([&] { return catchUpIs(CatchUpState::Kind::ready); }));
    CatchUpSummary justNow;
    justNow.points = {{QStringLiteral("Speaker 1"), QStringLiteral("Just now.")}};
    // The one line in the last minute asked the user nothing, so the card has no question although
    // older lines did.
    EXPECT_EQ(catchUp().state(), CatchUpState::ready(justNow, 1, std::nullopt));
    EXPECT_EQ(appSettings->catchUpMinutes(), 0);

    // A chosen span is stored first; the question is the newest line in it that asked the user.
    catchUp().start(3);
    EXPECT_EQ(appSettings->catchUpMinutes(), 3);
    ASSERT_TRUE(waitUntil([&] { return catchUpIs(CatchUpState::Kind::ready); }));
    EXPECT_EQ(catchUp().state()->minutes, 3);
    // Both questions lie within three minutes; the one 90 s old wins over the one 100 s old.
    EXPECT_EQ(catchUp().state()->question, second.id);
    const QJsonObject body = sent(kCatchUp);
    EXPECT_EQ(originals(body[QLatin1String("lines")].toArray()),
              (QStringList{first.original, second.original, QStringLiteral("Just now.")}));
    EXPECT_EQ(body[QLatin1String("lines")][0][QLatin1String("translation")].toString(),
              QStringLiteral("[es] First question?"));
    EXPECT_EQ(body[QLatin1String("source")].toString(), QStringLiteral("en"));
    EXPECT_EQ(body[QLatin1String("target")].toString(), QStringLiteral("es"));

    // The minute counts from the outcome: the card still stands at 59 s and goes at 60 s. Settling
    // before the check gives a timer that fires too early the chance to show itself.
    clock->advance(59s);
    settle();
    EXPECT_TRUE(catchUp().state());
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return !catchUp().state(); }));
}

TEST_F(AssistantTest, AnEmptySpanIsSaidWithoutARequestAndNothingHappensOnDeviceOnly)
{
    // Ten minutes old, so the three-minute span asked for below is empty while the transcript is
    // not.
    addLine("Long ago.", 600);
    appSettings->setOnDeviceOnly(true);
    // Both ways of opening the card are tried; neither may leave a state behind.
    catchUp().start(3);
    catchUp().toggle();
    EXPECT_FALSE(catchUp().state());

    appSettings->setOnDeviceOnly(false);
    catchUp().start(3);
    // The failure is there as soon as the call returns, as there is no answer to wait for.
    EXPECT_EQ(catchUp().state(),
              CatchUpState::failed(QStringLiteral("Nothing was said in the last 3 min."), 3));
    EXPECT_TRUE(backend.requests(kCatchUp).isEmpty());
    // A failure is an outcome too, so this card hides after the same minute.
    clock->advance(60s);
    ASSERT_TRUE(waitUntil([&] { return !catchUp().state(); }));
}

TEST_F(AssistantTest, ACatchUpFailsAtItsLimitAndOnlyTheNewestRequestOrCardCounts)
{
    // This line is in the three-minute span but not in the one-minute span. The newer card
    // therefore has two points where the older request covered one line, and a mix-up of the
    // answers would be visible.
    addLine("Two minutes ago.", 120);
    addLine("Now.", 5);

    // A new start replaces a request whose answer comes later: that answer changes nothing.
    backend.script(kCatchUp, emu::Behaviour::hold());
    catchUp().start(1);
    // The held request must have reached the emulator before the next start; otherwise the hold
    // could fall to the newer request. Once it has been used, the newer request gets the usual
    // answer.
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    catchUp().start(3);
    ASSERT_TRUE(waitUntil([&] { return catchUpIs(CatchUpState::Kind::ready); }));
    const auto shown = catchUp().state();
    EXPECT_EQ(shown->summary.points.size(), 2);
    // Created after the newer card is ready, so that it counts only what the late answer causes.
    QSignalSpy changes(&catchUp(), &CatchUpModel::stateChanged);
    EXPECT_EQ(backend.releaseHeld(), 1);
    settle();
    EXPECT_EQ(catchUp().state(), shown);
    EXPECT_EQ(changes.count(), 0);

    // The hide timer of a replaced card does not hide the newer one.
    clock->advance(30s);
    catchUp().start(3);
    ASSERT_TRUE(waitUntil([&] { return catchUpIs(CatchUpState::Kind::ready); }));
    // The replaced card became ready 61 s ago and the newer one 31 s ago. Had the older timer
    // survived, it would have hidden the card by now; the next 29 s complete the newer card's own
    // minute.
    clock->advance(31s);
    settle();
    EXPECT_TRUE(catchUp().state());
    clock->advance(29s);
    ASSERT_TRUE(waitUntil([&] { return !catchUp().state(); }));

    // Toggling closes a loading card and cancels its request.
    backend.script(kCatchUp, emu::Behaviour::hold());
    // With no card open a toggle starts one, over the three minutes that the last start stored.
    catchUp().toggle();
    EXPECT_EQ(catchUp().state(), CatchUpState::loading(3));
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    catchUp().toggle();
    EXPECT_FALSE(catchUp().state());
    EXPECT_EQ(backend.releaseHeld(), 1);
    settle();
    EXPECT_FALSE(catchUp().state());

    // The lines are stamped on the session's clock, which has moved a minute and a half since
    // they were said: one more for the last minute.
    addLine("Still here.");
    backend.clearRequests();
    backend.script(kCatchUp, emu::Behaviour::silence());
    catchUp().start(1);
    ASSERT_TRUE(arrived(kCatchUp));
    // The limit of a catch-up is 28 s: it is still loading at 27 s and fails with the next second.
    clock->advance(27s);
    settle();
    EXPECT_EQ(catchUp().state(), CatchUpState::loading(1));
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return catchUpIs(CatchUpState::Kind::failed); }));
    EXPECT_EQ(catchUp().state()->message, QStringLiteral("Catch up failed: The request timed out."));
    // The request cancelled at its limit took its script along: the next one is answered.
    catchUp().start(3);
    ASSERT_TRUE(waitUntil([&] { return catchUpIs(CatchUpState::Kind::ready); }));
}

TEST_F(AssistantTest, ARequestInFlightWhenTheSessionGoesResumesNothing)
{
    addLine("Now.", 5);
    backend.script(kCatchUp, emu::Behaviour::hold());
    catchUp().start(1);
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    // The models go with the controller while the answer is still held, so no state is left to
    // check. What counts is that the late answer and the passing time run into nothing that is
    // gone.
    controller.reset();
    EXPECT_EQ(backend.releaseHeld(), 1);
    // Its time limit passes too: the request ended with its owner, so nothing waits on the clock.
    clock->advance(60s);
    ASSERT_TRUE(waitUntil([&] { return !clock->nextDeadline(); }));
    settle();
}

// ---- asked you -----------------------------------------------------------------------------------

TEST_F(AssistantTest, RepliesAreFetchedOncePerLineAndTheCardHidesNinetySecondsAfterItLastOpened)
{
    addLine("Earlier.", 60);
    // Finished but untranslated: it lies between the earlier line and the question, yet must not
    // be among the recent lines sent.
    addLine("Not translated yet.", 50, false, AudioSource::meeting, false);
    const Segment question = addLine("Can you send it?", 10, true);
    const QList<SuggestedReply> expected{
        {QStringLiteral("Yes, of course."), std::nullopt, QStringLiteral("Yes, of course.")},
        {QStringLiteral("Let me check."), std::nullopt, QStringLiteral("Let me check.")}};

    askedYou().suggestReplies(question.id);
    EXPECT_EQ(askedYou().state(), (AskedYouState{question.id, AskedYouState::Replies::loading()}));
    ASSERT_TRUE(waitUntil([&] { return repliesAre(AskedYouState::Replies::Kind::ready); }));
    EXPECT_EQ(askedYou().state()->replies->replies, expected);
    const QJsonObject body = sent(kReplies);
    EXPECT_EQ(body[QLatin1String("question")].toObject(),
              (QJsonObject{{QStringLiteral("label"), QStringLiteral("Speaker 1")},
                           {QStringLiteral("original"), question.original},
                           {QStringLiteral("translation"), QStringLiteral("[es] Can you send it?")}}));
    // The question travels in a field of its own and is not repeated among the recent lines.
    EXPECT_EQ(originals(body[QLatin1String("recent")].toArray()), QStringList{QStringLiteral("Earlier.")});

    // Opened again later: the kept replies at once, no request, and the timer starts over.
    clock->advance(50s);
    askedYou().suggestReplies(question.id);
    // Checked without waiting: kept replies are ready within the call, with no loading state in
    // between.
    EXPECT_EQ(askedYou().state(), (AskedYouState{question.id, AskedYouState::Replies::ready(expected)}));
    EXPECT_EQ(backend.requests(kReplies).size(), 1);
    // Now 91 s after the first opening but 41 s after the second, so the card stays only if
    // reopening restarted the timer. Another 49 s make up the second opening's ninety.
    clock->advance(41s);
    settle();
    EXPECT_TRUE(askedYou().state());
    clock->advance(49s);
    ASSERT_TRUE(waitUntil([&] { return !askedYou().state(); }));
    // Dismissed, then opened again: still kept.
    askedYou().suggestReplies(question.id);
    askedYou().dismiss();
    EXPECT_FALSE(askedYou().state());
    EXPECT_TRUE(askedYou().cachedReplies().contains(question.id));

    // Suggestions off: the question alone, whatever is kept.
    appSettings->setSuggestReplies(false);
    askedYou().suggestReplies(question.id);
    // No replies at all, which is different from replies that are loading or have failed.
    EXPECT_EQ(askedYou().state(), (AskedYouState{question.id, std::nullopt}));
    EXPECT_EQ(backend.requests(kReplies).size(), 1);

    // A new meeting forgets the card and the kept replies; a line that is gone opens nothing.
    controller->resetTranscript(false);
    EXPECT_FALSE(askedYou().state());
    EXPECT_TRUE(askedYou().cachedReplies().isEmpty());
    askedYou().suggestReplies(question.id);
    EXPECT_FALSE(askedYou().state());
}

TEST_F(AssistantTest, RepliesFailAtTheirLimitUnkeptAndANewerQuestionDropsTheOlderRequest)
{
    const Segment first = addLine("First?", 20, true);
    const Segment second = addLine("Second?", 10, true);

    // A newer question takes the card, and the older answer, arriving later, is neither shown nor
    // kept.
    backend.script(kReplies, emu::Behaviour::hold());
    askedYou().suggestReplies(first.id);
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    askedYou().suggestReplies(second.id);
    ASSERT_TRUE(waitUntil([&] { return repliesAre(AskedYouState::Replies::Kind::ready); }));
    EXPECT_EQ(askedYou().state()->segmentId, second.id);
    EXPECT_EQ(backend.releaseHeld(), 1);
    settle();
    EXPECT_EQ(askedYou().state()->segmentId, second.id);
    // The whole key list is compared, so an answer kept under the older question would show up
    // even while the card itself is right.
    EXPECT_EQ(askedYou().cachedReplies().keys(), QList<QUuid>{second.id});

    // A dismissal cancels the request in flight.
    backend.script(kReplies, emu::Behaviour::hold());
    // The first question has no kept replies, so opening it sends a request again.
    askedYou().suggestReplies(first.id);
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    askedYou().dismiss();
    EXPECT_EQ(backend.releaseHeld(), 1);
    settle();
    EXPECT_FALSE(askedYou().state());
    EXPECT_FALSE(askedYou().cachedReplies().contains(first.id));

    backend.clearRequests();
    backend.script(kReplies, emu::Behaviour::silence());
    askedYou().suggestReplies(first.id);
    ASSERT_TRUE(arrived(kReplies));
    // Replies have a limit of 20 s: loading at 19 s, failed one second later.
    clock->advance(19s);
    settle();
    EXPECT_TRUE(repliesAre(AskedYouState::Replies::Kind::loading));
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return repliesAre(AskedYouState::Replies::Kind::failed); }));
    EXPECT_EQ(askedYou().state()->replies->message,
              QStringLiteral("Couldn't suggest replies: The request timed out."));
    // A failure is not kept: the line asks again.
    EXPECT_FALSE(askedYou().cachedReplies().contains(first.id));
    // The test ends with this request on its way; TearDown cancels it with the controller.
    askedYou().suggestReplies(first.id);
    EXPECT_TRUE(repliesAre(AskedYouState::Replies::Kind::loading));
}

// ---- composing -----------------------------------------------------------------------------------

TEST_F(AssistantTest, AComposedReplyComesInThreeTonesAndAChosenToneJoinsTheTranscriptAndTheArchive)
{
    addLine("One.", 30);
    addLine("Two.", 20);
    addLine("Not yet.", 10, false, AudioSource::meeting, false);

    QSignalSpy focus(&composer(), &ComposerModel::focusRequestsChanged);
    composer().requestFocus();
    EXPECT_EQ(composer().focusRequests(), 1);
    EXPECT_EQ(focus.count(), 1);

    composer().addComposedReply(ReplyTone::polite); // nothing ready
    // Text that is only white space counts as empty and opens no card.
    composer().composeReply(QStringLiteral(" \n "));
    EXPECT_FALSE(composer().state());

    // White space at both ends is trimmed before the text reaches the card or the request; both
    // are checked below against "See you at five".
    composer().composeReply(QStringLiteral("  See you at five\n"));
    EXPECT_EQ(composer().state(), ComposerState::loading(QStringLiteral("See you at five")));
    composer().addComposedReply(ReplyTone::polite); // still nothing ready
    EXPECT_EQ(transcript.segments().size(), 3);
    ASSERT_TRUE(waitUntil([&] { return composerIs(ComposerState::Kind::ready); }));
    const QString text = QStringLiteral("See you at five");
    // The emulator marks two of the tones with a prefix, while the meaning is the user's plain
    // text in each. A wrong tone, or text and meaning swapped, therefore shows for the polite tone
    // chosen below: "Please: See you at five" against "See you at five".
    const ComposedReply reply{{text, std::nullopt, text},
                              {QStringLiteral("Please: ") + text, std::nullopt, text},
                              {QStringLiteral("Respectfully: ") + text, std::nullopt, text}};
    EXPECT_EQ(composer().state(),
              ComposerState::ready(reply, text, {MeetingLanguage::english, MeetingLanguage::spanish}));
    const QJsonObject body = sent(kCompose);
    EXPECT_EQ(body[QLatin1String("text")].toString(), text);
    // "Not yet." is left out because it has no translation.
    EXPECT_EQ(originals(body[QLatin1String("recent")].toArray()),
              (QStringList{QStringLiteral("One."), QStringLiteral("Two.")}));

    composer().addComposedReply(ReplyTone::polite);
    ASSERT_EQ(transcript.segments().size(), 4);
    // The reply joins as the user's own finished line: the composed text is the original, and what
    // it means to the user stands as the refined translation.
    const Segment added = transcript.segments().last();
    EXPECT_EQ(added.source, AudioSource::me);
    EXPECT_FALSE(added.speaker);
    EXPECT_EQ(added.original, reply.polite.text);
    EXPECT_EQ(added.refinedTranslation, reply.polite.meaning);
    EXPECT_FALSE(added.draftTranslation);
    EXPECT_TRUE(added.status.is(SegmentStatus::Kind::refined));
    // The archive has the meeting as soon as the reply is added; no clock advance and no stop is
    // needed for it.
    ASSERT_EQ(archive->meetings().size(), 1);
    EXPECT_EQ(stored(transcript.meetingId()).lines.last().original, reply.polite.text);
    // Adding one tone does not close the card or discard the other tones.
    EXPECT_TRUE(composerIs(ComposerState::Kind::ready));
}

TEST_F(AssistantTest, ComposingFailsAtItsLimitKeepingTheTextAndOnlyTheNewestComposeReachesTheCard)
{
    backend.script(kCompose, emu::Behaviour::hold());
    composer().composeReply(QStringLiteral("first"));
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    composer().composeReply(QStringLiteral("second"));
    ASSERT_TRUE(waitUntil([&] { return composerIs(ComposerState::Kind::ready); }));
    EXPECT_EQ(backend.releaseHeld(), 1);
    settle();
    // The held answer belonged to "first"; had it reached the card, the text would have changed
    // back.
    EXPECT_EQ(composer().state()->text, QStringLiteral("second"));

    // The reply is in the language asked for, even when the pair changed meanwhile.
    backend.script(kCompose, emu::Behaviour::hold());
    composer().composeReply(QStringLiteral("third"));
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    appSettings->setSourceLanguage(MeetingLanguage::french);
    run(controller->refreshTranslationPack());
    // Makes sure that the pair has really changed before the held answer is let go; without this
    // the language check below could pass for the wrong reason.
    ASSERT_EQ(controller->draftTranslator()->source(), MeetingLanguage::french);
    EXPECT_EQ(backend.releaseHeld(), 1);
    ASSERT_TRUE(waitUntil([&] { return composerIs(ComposerState::Kind::ready); }));
    EXPECT_EQ(composer().state()->language, MeetingLanguage::english);

    // A new meeting closes the card.
    controller->resetTranscript(false);
    EXPECT_FALSE(composer().state());

    backend.clearRequests();
    backend.script(kCompose, emu::Behaviour::silence());
    composer().composeReply(QStringLiteral("hello"));
    ASSERT_TRUE(arrived(kCompose));
    // Composing has a limit of 22 s. The failed card carries the text with it, so what the user
    // typed is not lost.
    clock->advance(21s);
    settle();
    EXPECT_TRUE(composerIs(ComposerState::Kind::loading));
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return composerIs(ComposerState::Kind::failed); }));
    EXPECT_EQ(composer().state(),
              ComposerState::failed(QStringLiteral("Couldn't translate your reply: The request timed out."),
                                    QStringLiteral("hello")));
}

// ---- summaries -----------------------------------------------------------------------------------

TEST_F(AssistantTest, ALiveSummaryNamesTheMeetingTravelsInItsSavedCopyAndItsActionItemsTick)
{
    // With on-device only set, an empty meeting still gets the message about having nothing to
    // summarise.
    appSettings->setOnDeviceOnly(true);
    summaries().summarizeCurrentMeeting();
    EXPECT_EQ(summaries().entry(transcript.meetingId()),
              SummaryState::failed(QStringLiteral("Nothing to summarise yet.")));
    appSettings->setOnDeviceOnly(false);

    addLine("One.", 40);
    // One microphone line among the meeting's, so that the request shows both kinds of label.
    addLine("Two.", 30, false, AudioSource::me);
    addLine("Three.", 20);
    addLine("Four.", 10);
    const QUuid id = transcript.meetingId();
    summaries().summarizeCurrentMeeting();
    EXPECT_EQ(summaries().entry(id), SummaryState::loading());
    ASSERT_TRUE(waitUntil([&] { return summaryIs(id, SummaryState::Kind::ready); }));
    const QJsonArray lines = sent(kSummary)[QLatin1String("lines")].toArray();
    EXPECT_EQ(lines[1][QLatin1String("label")].toString(), QStringLiteral("Me"));
    EXPECT_EQ(lines[0][QLatin1String("label")].toString(), QStringLiteral("Speaker 1"));

    const MeetingSummary summary = summaries().entry(id)->summary;
    // How many lines the summary covers; the offer after a stop depends on whether lines have come
    // since.
    EXPECT_EQ(summary.lineCount, 4);
    ASSERT_TRUE(summary.createdAt);
    EXPECT_EQ(summary.createdAt->time().msec(), 0);
    // Asserted, since the checks that follow read the first item.
    ASSERT_TRUE(summary.actionItems && summary.actionItems->size() == 1);
    EXPECT_EQ(summary.actionItems->at(0).line, 3);
    // The title comes with the summary and is given to the live transcript.
    EXPECT_EQ(transcript.meetingTitle(), QStringLiteral("Meeting"));
    ASSERT_EQ(archive->meetings().size(), 1);
    EXPECT_EQ(stored(id).summary, summary);
    EXPECT_EQ(controller->currentMeetingSummary(), summary);

    // The saved copy is made anew for each call, so it carries the summary as the previous tick
    // left it.
    summaries().setActionItemDone(0, true, *controller->makeSavedMeeting());
    EXPECT_EQ(stored(id).summary->actionItems->at(0).done, true);
    summaries().setActionItemDone(0, false, *controller->makeSavedMeeting());
    // Unticking clears the value instead of storing false, so an item that was ticked and unticked
    // looks like one never touched.
    EXPECT_FALSE(stored(id).summary->actionItems->at(0).done.has_value());
    const SavedMeeting before = stored(id);
    // The summary has one item, so index 1 is out of range: the call is ignored and the stored
    // meeting stays as it was.
    summaries().setActionItemDone(1, true, *controller->makeSavedMeeting());
    EXPECT_EQ(stored(id), before);

    // Discarding the live meeting forgets its summary state.
    controller->resetTranscript(false);
    EXPECT_FALSE(summaries().entry(id));
}

TEST_F(AssistantTest, ASavedMeetingIsSummarisedInItsOwnLanguagesAndRewrittenWhateverSavingSays)
{
    SavedMeeting saved;
    saved.id = QUuid::createUuid();
    saved.start = QDateTime::currentDateTimeUtc().addDays(-1);
    saved.end = saved.start.addSecs(600);
    // Japanese to English, unlike the session's English to Spanish, so the codes in the request
    // tell whose languages were used.
    saved.sourceLanguage = MeetingLanguage::japanese;
    saved.targetLanguage = MeetingLanguage::english;
    // Ann's line comes from the microphone and is labelled "Me" in the request despite her name;
    // Bo's, from the meeting audio, keeps his.
    saved.lines = {{saved.start, AudioSource::me, QStringLiteral("Ann"), QStringLiteral("はい"),
                    QStringLiteral("Yes"), std::nullopt, false, false, std::nullopt},
                   {saved.start, AudioSource::meeting, QStringLiteral("Bo"), QStringLiteral("いいえ"),
                    QStringLiteral("No"), std::nullopt, false, false, std::nullopt}};
    archive->save(saved);
    // Turned off only after the meeting is in the archive. The summary, the title and later the
    // tick must still be written to a meeting that is already stored.
    appSettings->setSaveTranscripts(false);

    summaries().summarize(saved);
    ASSERT_TRUE(waitUntil([&] { return summaryIs(saved.id, SummaryState::Kind::ready); }));
    const QJsonObject body = sent(kSummary);
    EXPECT_EQ(body[QLatin1String("source")].toString(), QStringLiteral("ja"));
    EXPECT_EQ(body[QLatin1String("target")].toString(), QStringLiteral("en"));
    EXPECT_EQ(body[QLatin1String("lines")][0][QLatin1String("label")].toString(), QStringLiteral("Me"));
    EXPECT_EQ(body[QLatin1String("lines")][1][QLatin1String("label")].toString(), QStringLiteral("Bo"));

    const SavedMeeting rewritten = stored(saved.id);
    EXPECT_EQ(rewritten.summary, summaries().entry(saved.id)->summary);
    EXPECT_EQ(rewritten.title, QStringLiteral("Meeting"));
    summaries().setActionItemDone(0, true, rewritten);
    EXPECT_EQ(stored(saved.id).summary->actionItems->at(0).done, true);
}

TEST_F(AssistantTest, AskingTwiceForOneMeetingLeavesOneRequestAndTheLimitFailsOne)
{
    for (const char *text : {"One.", "Two."})
        addLine(text, 10);
    const QUuid id = transcript.meetingId();

    // The first request takes the hold, so the summary that becomes ready can only be the second
    // one's.
    backend.script(kSummary, emu::Behaviour::hold());
    summaries().summarizeCurrentMeeting();
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    summaries().summarizeCurrentMeeting();
    ASSERT_TRUE(waitUntil([&] { return summaryIs(id, SummaryState::Kind::ready); }));
    const auto ready = summaries().entry(id);
    QSignalSpy changes(&summaries(), &SummaryModel::summariesChanged);
    EXPECT_EQ(backend.releaseHeld(), 1);
    settle();
    EXPECT_EQ(summaries().entry(id), ready);
    EXPECT_EQ(changes.count(), 0);

    // A failure after a summary: shown as failed, while the stored summary still travels.
    backend.clearRequests();
    backend.script(kSummary, emu::Behaviour::silence());
    summaries().summarizeCurrentMeeting();
    ASSERT_TRUE(arrived(kSummary));
    // A summary may take 60 s. Until then the entry says loading, and the saved copy goes on
    // carrying the earlier summary.
    clock->advance(59s);
    settle();
    EXPECT_EQ(summaries().entry(id), SummaryState::loading());
    EXPECT_EQ(controller->makeSavedMeeting()->summary, ready->summary);
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return summaryIs(id, SummaryState::Kind::failed); }));
    EXPECT_EQ(summaries().entry(id)->message, QStringLiteral("Summary failed: The request timed out."));
    EXPECT_EQ(controller->makeSavedMeeting()->summary, ready->summary);
}

TEST_F(AssistantTest, ASummaryDroppedWhileItsReplyIsOutNeverSpeaksForTheNextOneOfTheMeeting)
{
    for (const char *text : {"One.", "Two."})
        addLine(text, 10);
    const QUuid id = transcript.meetingId();
    // The meeting's summary is dropped while its request is out, by forgetting the meeting or every
    // meeting; the next summary of the same meeting gets a slot of its own. The dropped task's end
    // (a cancellation that fails its race) must find it no longer holds the slot.
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "forgetAll" : "forget");
        backend.clearRequests();
        backend.script(kSummary, emu::Behaviour::hold());
        summaries().summarizeCurrentMeeting();
        ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
        if (all)
            summaries().forgetAll();
        else
            summaries().forget(id);
        summaries().summarizeCurrentMeeting();
        // The new request has a loading state at once, although the dropped one has not been
        // answered.
        EXPECT_EQ(summaries().entry(id), SummaryState::loading());
        ASSERT_TRUE(waitUntil([&] { return summaryIs(id, SummaryState::Kind::ready); }));
        // First the dropped task's cancellation gets its chance to disturb the new entry, then,
        // after the release, its late answer does. They are checked separately because each could
        // do so by itself.
        settle();
        EXPECT_TRUE(summaryIs(id, SummaryState::Kind::ready));
        // This also leaves nothing held, so the second pass can again wait for exactly one held
        // answer.
        backend.releaseHeld();
        settle();
        EXPECT_TRUE(summaryIs(id, SummaryState::Kind::ready));
    }
}

TEST_F(AssistantTest, AStopOffersASummaryOnlyForMoreThanThreeLinesNotYetCoveredNorBeingMade)
{
    // Listens, tops the transcript up to `lines` in total, stops, and returns the offers counted
    // since the test began. Lines stay from one call to the next: a second call with 4 adds none,
    // and an unchanged result means that this stop offered nothing.
    const auto stopWith = [&](int lines) {
        startListening();
        while (transcript.segments().size() < lines)
            addLine("Line.");
        run(controller->stop());
        return controller->summaryOffers();
    };
    // Three lines are not enough; the fourth brings the first offer.
    EXPECT_EQ(stopWith(3), 0);
    EXPECT_EQ(stopWith(4), 1);

    // Covered by a summary of its four lines: no offer; a fifth line makes it worth offering again.
    summaries().summarizeCurrentMeeting();
    ASSERT_TRUE(waitUntil([&] { return summaryIs(transcript.meetingId(), SummaryState::Kind::ready); }));
    EXPECT_EQ(stopWith(4), 1);
    EXPECT_EQ(stopWith(5), 2);

    // Never while one is being made; after it failed, again.
    backend.clearRequests();
    backend.script(kSummary, emu::Behaviour::silence());
    summaries().summarizeCurrentMeeting();
    ASSERT_TRUE(arrived(kSummary));
    // Six lines against a summary of four would be worth an offer, but the new summary is still
    // loading.
    EXPECT_EQ(stopWith(6), 2);
    clock->advance(60s);
    ASSERT_TRUE(waitUntil([&] { return summaryIs(transcript.meetingId(), SummaryState::Kind::failed); }));
    // No line is added this time: the failure alone brings the offer back, as the last good
    // summary covers four of the six lines.
    EXPECT_EQ(stopWith(6), 3);

    appSettings->setOnDeviceOnly(true);
    // Seven lines would earn an offer otherwise; with on-device only set the count stays at three.
    EXPECT_EQ(stopWith(7), 3);
}

} // namespace
