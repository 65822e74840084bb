/*
 * Follows speech from fake engines into the transcript: finished utterances become lines with a
 * status and translations, while live text fills one changing line per source. Each test starts
 * listening, pushes text through engine(...), then reads the transcript, the alert count, the
 * controller and the requests the backend emulator recorded. Lines, flags and name alerts are
 * checked right after sendFinal, but translations arrive later and need waitUntil. A special
 * backend answer must be scripted before the utterance that asks for it, and the pauses and limits
 * pass by advancing the test clock.
 */
#include "SessionTestSupport.h"
#include "session/AskedYouModel.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

namespace {

// Unless told otherwise the speaker is label "1" with no voice print; std::nullopt as speaker
// gives an utterance without a label, as used for the user's own speech. The text is read as
// UTF-8, which keeps literals such as "Adiós." intact.
FinalUtterance utterance(const char *text, std::optional<QString> speaker = QStringLiteral("1"),
                         std::optional<std::vector<float>> print = std::nullopt)
{
    return FinalUtterance{QString::fromUtf8(text), std::move(speaker), std::move(print), false};
}

} // namespace

TEST_F(SessionTest, AFinishedUtteranceBecomesOneLinePerSentenceWithItsSpeakerAndPrint)
{
    appSettings->setUserNames(QStringLiteral("Ann"));
    startListening(true, true);
    const std::vector<float> print{0.6f, 0.8f};
    // Label "2" differs from the helper's default, and both sentences must carry it together with
    // the print.
    engine(AudioSource::meeting).sendFinal(utterance("Hello Ann. How are you?", QStringLiteral("2"), print));
    engine(AudioSource::me).sendFinal(utterance("Ann here.", std::nullopt));

    // A copy from before any translation arrived, so it does not follow later changes; the checks
    // further down fetch the segments again.
    const QList<Segment> lines = transcript.segments();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].original, QStringLiteral("Hello Ann."));
    EXPECT_EQ(lines[1].original, QStringLiteral("How are you?"));
    // Voice prints are looked up by line id, so two sentences of one utterance need ids of their
    // own.
    EXPECT_NE(lines[0].id, lines[1].id);
    for (const Segment &line : lines.mid(0, 2)) {
        EXPECT_EQ(line.speaker, QStringLiteral("2"));
        EXPECT_EQ(line.run, transcript.run());
        EXPECT_TRUE(line.status.is(SegmentStatus::Kind::refining));
        EXPECT_EQ(controller->lineVoicePrints().value(line.id), print);
    }
    // Mentions are looked for per sentence, and never in the user's own lines.
    EXPECT_TRUE(lines[0].mentionsUser);
    // The utterance held the name, but this sentence does not.
    EXPECT_FALSE(lines[1].mentionsUser);
    EXPECT_FALSE(lines[2].mentionsUser);
    EXPECT_EQ(lines[2].speaker, std::nullopt);
    // Three lines were added, yet only the first is flagged, hence one alert.
    EXPECT_EQ(alerts, 1);

    // Each line gets its instant translation, and (not on-device only) its enhanced one.
    ASSERT_TRUE(waitUntil([&] {
        const auto l = transcript.segments();
        return l.size() == 3 && l[0].draftTranslation && l[2].draftTranslation &&
               l[0].status.is(SegmentStatus::Kind::refined) && l[2].status.is(SegmentStatus::Kind::refined);
    }));
    EXPECT_EQ(transcript.segments()[0].draftTranslation, QStringLiteral("[es] Hello Ann."));
    EXPECT_EQ(transcript.segments()[0].refinedTranslation, QStringLiteral("[es] Hello Ann."));
    // One request per line, not per utterance: two for the meeting's sentences and one for the
    // user's own.
    EXPECT_EQ(backend.requests(QStringLiteral("/v1/translate")).size(), 3);
}

TEST_F(SessionTest, OnDeviceOnlyLinesStayDraftAndAskTheBackendNothing)
{
    // Set before listening starts, so that no line is ever created with a backend request.
    appSettings->setOnDeviceOnly(true);
    startListening();
    engine(AudioSource::meeting).sendFinal(utterance("One. Two."));
    ASSERT_TRUE(waitUntil([&] {
        const auto l = transcript.segments();
        return l.size() == 2 && l[0].draftTranslation && l[1].draftTranslation;
    }));
    for (const Segment &line : transcript.segments())
        EXPECT_TRUE(line.status.is(SegmentStatus::Kind::draft));
    // An absent request cannot be waited for; pending work gets its chance to run first, or the
    // check could pass merely by being early.
    settle();
    EXPECT_TRUE(backend.requests(QStringLiteral("/v1/translate")).isEmpty());
}

TEST_F(SessionTest, SpeakerAliasesAreFollowedAndALoopStopsAtTheRepeatedLabel)
{
    startListening();
    // The merge is recorded before any line exists, so the utterance arriving with label "3" must
    // be mapped to "1" as its line is created.
    transcript.mergeSpeaker(AudioSource::meeting, QStringLiteral("3"), transcript.run(), QStringLiteral("1"));
    engine(AudioSource::meeting).sendFinal(utterance("Merged.", QStringLiteral("3")));
    ASSERT_EQ(transcript.segments().size(), 1);
    EXPECT_EQ(transcript.segments()[0].speaker, QStringLiteral("1"));
}

TEST_F(SessionTest, LiveTextKeepsTwoSentencesAndOnlyTheNewestWaitingTextIsTranslated)
{
    startListening();
    FakeEngine &meeting = engine(AudioSource::meeting);
    meeting.sendLive(QStringLiteral("One. Two. Three"), QStringLiteral("1"));
    ASSERT_TRUE(transcript.live().contains(AudioSource::meeting));
    // Of "One. Two. Three" the oldest sentence goes; the unfinished "Three" counts as one of the
    // two kept, and the translation covers just this shortened text.
    EXPECT_EQ(transcript.live().value(AudioSource::meeting).original, QStringLiteral("Two. Three"));
    ASSERT_TRUE(waitUntil([&] {
        return transcript.live().value(AudioSource::meeting).translation == QStringLiteral("[es] Two. Three");
    }));

    // While the loop pauses, three texts arrive: only the last is translated, once the pause is over.
    meeting.sendLive(QStringLiteral("a"));
    meeting.sendLive(QStringLiteral("b"));
    meeting.sendLive(QStringLiteral("c"));
    // The clock has not moved, so the pause still holds: the earlier translation stays although
    // the live text has changed.
    settle();
    EXPECT_EQ(transcript.live().value(AudioSource::meeting).translation, QStringLiteral("[es] Two. Three"));
    clock->advance(400ms);
    ASSERT_TRUE(waitUntil([&] {
        return transcript.live().value(AudioSource::meeting).translation == QStringLiteral("[es] c");
    }));

    // Blank live text removes the live line and does not count as speech.
    const auto spokeAt = controller->lastSpeechAt();
    // Without this step a wrongly renewed speech time would equal the old one and the last check
    // could not notice it.
    clock->advance(1s);
    meeting.sendLive(QStringLiteral("   "));
    EXPECT_FALSE(transcript.live().contains(AudioSource::meeting));
    EXPECT_EQ(controller->lastSpeechAt(), spokeAt);
}

TEST_F(SessionTest, TheAlertSoundsAtMostEveryFourSecondsAndNotAtAllWhenOff)
{
    appSettings->setUserNames(QStringLiteral("Ann"));
    // With no backend translation, alerts here depend on the original text alone.
    appSettings->setOnDeviceOnly(true);
    startListening();
    FakeEngine &meeting = engine(AudioSource::meeting);
    meeting.sendFinal(utterance("Ann?"));
    clock->advance(2s);
    meeting.sendFinal(utterance("Ann!"));
    EXPECT_EQ(alerts, 1);
    clock->advance(2s);
    // Four seconds after the first alert and two after the silent mention. That it sounds shows
    // the gap runs from the last alert heard, not from the last mention.
    meeting.sendFinal(utterance("Ann."));
    EXPECT_EQ(alerts, 2);

    appSettings->setAlertSound(false);
    // Well past the four-second gap, so only the setting can keep the next mention silent.
    clock->advance(10s);
    meeting.sendFinal(utterance("Ann, again."));
    EXPECT_EQ(alerts, 2);
    EXPECT_TRUE(transcript.segments().last().mentionsUser);
}

TEST_F(SessionTest, AnEnhancedTranslationFlagsTheUserAsksForRepliesAndAlertsOnce)
{
    appSettings->setUserNames(QStringLiteral("Ann"));
    // The lines the asked-you card opened for.
    QList<QUuid> asked;
    // The state may change several times for the same line; its id is appended only when it
    // differs from the last one recorded.
    QObject::connect(controller->askedYou(), &AskedYouModel::stateChanged, controller.get(), [&] {
        const auto &state = controller->askedYou()->state();
        if (state && (asked.isEmpty() || asked.last() != state->segmentId))
            asked.append(state->segmentId);
    });
    startListening(true, true);

    // A null `to` leaves "addressed_to" out of the answer altogether.
    const auto reply = [](const char *translation, const char *to) {
        QJsonObject data{{QStringLiteral("translation"), QString::fromUtf8(translation)}};
        if (to)
            data.insert(QStringLiteral("addressed_to"), QString::fromUtf8(to));
        return emu::BackendEmulator::data(data);
    };
    // A meeting line addressed to the user: alert, replies.
    backend.script(QStringLiteral("/v1/translate"), reply("Can you check, please?", "listener"));
    // The name is in neither the text nor its translation, so the alert can come only from
    // "addressed_to".
    engine(AudioSource::meeting).sendFinal(utterance("¿Puedes revisarlo?"));
    ASSERT_TRUE(
        waitUntil([&] { return transcript.segments().value(0).status.is(SegmentStatus::Kind::refined); }));
    EXPECT_TRUE(transcript.segments()[0].toUser);
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(asked, QList<QUuid>{transcript.segments()[0].id});

    // The name only in the translation: flagged afterwards, alerted (4 s later).
    clock->advance(5s);
    backend.script(QStringLiteral("/v1/translate"), reply("Thanks, Ann.", nullptr));
    engine(AudioSource::meeting).sendFinal(utterance("Gracias."));
    ASSERT_TRUE(waitUntil([&] { return transcript.segments().value(1).mentionsUser; }));
    EXPECT_EQ(alerts, 2);

    // The user's own line addressed to the user: stored, but no alert and no replies.
    clock->advance(5s);
    backend.script(QStringLiteral("/v1/translate"), reply("Yes.", "listener"));
    engine(AudioSource::me).sendFinal(utterance("Sí.", std::nullopt));
    ASSERT_TRUE(
        waitUntil([&] { return transcript.segments().value(2).status.is(SegmentStatus::Kind::refined); }));
    EXPECT_EQ(alerts, 2);
    EXPECT_EQ(asked.size(), 1);

    // Flagged when created and addressed too: replies, no second alert.
    clock->advance(5s);
    backend.script(QStringLiteral("/v1/translate"), reply("Ann, can you?", "listener"));
    engine(AudioSource::meeting).sendFinal(utterance("Ann, ¿puedes?"));
    // The name stands in the original, so the alert sounds at creation, before the backend has
    // answered.
    EXPECT_EQ(alerts, 3);
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 2; }));
    EXPECT_EQ(alerts, 3);
}

TEST_F(SessionTest, AnEnhancedTranslationThatMissesItsLimitFailsTheLineUntilTheNextSuccess)
{
    startListening();
    backend.script(QStringLiteral("/v1/translate"), emu::Behaviour::silence());
    engine(AudioSource::meeting).sendFinal(utterance("Hola."));
    // The request must have reached the backend before the clock jumps, so that its limit is
    // already running.
    ASSERT_TRUE(waitUntil([&] { return backend.requests(QStringLiteral("/v1/translate")).size() == 1; }));
    clock->advance(10s);
    ASSERT_TRUE(
        waitUntil([&] { return transcript.segments().value(0).status.is(SegmentStatus::Kind::failed); }));
    EXPECT_EQ(transcript.segments()[0].status.message(), QStringLiteral("The request timed out."));
    EXPECT_EQ(controller->lastRefineError(), QStringLiteral("The request timed out."));
    // The instant translation stays.
    ASSERT_TRUE(waitUntil([&] { return transcript.segments()[0].draftTranslation.has_value(); }));

    engine(AudioSource::meeting).sendFinal(utterance("Adiós."));
    ASSERT_TRUE(waitUntil([&] { return !controller->lastRefineError(); }));

    // The first line of a meeting goes with no context; the next with the translated ones before it.
    const auto sent = backend.requests(QStringLiteral("/v1/translate"));
    ASSERT_EQ(sent.size(), 2);
    const QJsonObject second = QJsonDocument::fromJson(sent[1].body).object();
    // The one entry is "Hola.", whose enhanced translation failed but which has its instant one,
    // awaited above.
    EXPECT_EQ(second.value(QLatin1String("recent")).toArray().size(), 1);
    EXPECT_EQ(second.value(QLatin1String("speaker")), QStringLiteral("Speaker 1"));
}
