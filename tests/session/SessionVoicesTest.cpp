// The voice side of the session on prints with exact distances: matching saved voices, learning
// from names and deletions, corrections, undo and candidates.

#include "VoiceSessionSupport.h"

#include "support/LogCapture.h"

using namespace daloro;
using namespace daloro::test;
using Outcome = SpeakerCorrection::Outcome;

TEST_F(VoiceSessionTest, MatchingASpeakerNamesSuggestsOrLeavesThemByDistanceAndMargin)
{
    startListening();
    struct Case
    {
        double distance;
        std::optional<double> runnerUp;
        enum { named, suggested, none } result;
        bool learned; // the print went into the person's saved voice
        const char *log;
    };
    const Case cases[] = {
        {0.28, {}, Case::named, true, " → <4 chars> (distance 0.28, runner-up none)"},
        {0.35, {}, Case::named, false, " → <4 chars> (distance 0.35, runner-up none)"},
        // Too close to the runner-up for a name: a suggestion, noted as a tie.
        {0.35, 0.42, Case::suggested, false,
         " → <4 chars>? (ties with another saved voice; distance 0.35, runner-up 0.42)"},
        // Farther, but far clearer than the runner-up.
        {0.45, 0.75, Case::named, false, " → <4 chars> (distance 0.45, runner-up 0.75)"},
        {0.45, {}, Case::suggested, false, " → <4 chars>? (distance 0.45, runner-up none)"},
        {0.55, {}, Case::none, false, ": no match (closest <4 chars> at 0.55, runner-up none)"},
    };
    int label = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log);
        // A speaker and a saved person of their own in each case, so that no two cases meet.
        const SpeakerKey speaker = key(QString::number(++label));
        const QString name = QStringLiteral("Ann%1").arg(label);
        const auto p = print(0);
        QList<std::pair<QString, std::vector<VoicePrint::Print>>> people{{name, {near(p, c.distance, 2)}}};
        if (c.runnerUp)
            people.append({QStringLiteral("Bob"), {near(p, *c.runnerUp, 3)}});
        savePeople(people);
        LogCapture log;
        voices->matchSavedVoices(speaker, p);
        EXPECT_TRUE(
            log.contains(QStringLiteral("[Meeting] Speaker %1").arg(label) + QString::fromUtf8(c.log)))
            << log.lines().join(u'\n').toStdString();
        EXPECT_EQ(transcript.speakerNames().value(speaker), c.result == Case::named ? name : QString());
        EXPECT_EQ(transcript.recognizedSpeakers().contains(speaker), c.result == Case::named);
        EXPECT_EQ(transcript.speakerSuggestions().value(speaker),
                  c.result == Case::suggested ? name : QString());
        EXPECT_EQ(voices->learnedVoices().contains(speaker), c.learned);
        EXPECT_EQ(samplesOf(name)->size(), c.learned ? 2u : 1u);
    }
}

TEST_F(VoiceSessionTest, MatchingIsGatedByConsentTheUsersOwnNamesAndNamesAlreadyGiven)
{
    startListening();
    const auto p = print(0);
    {
        LogCapture log;
        voices->matchSavedVoices(key(QStringLiteral("1")), p);
        EXPECT_TRUE(log.contains(QStringLiteral("[Meeting] Speaker 1: no saved voices to compare with")));
    }
    savePeople({{QStringLiteral("Anna"), {near(p, 0.1, 2)}}, {QStringLiteral("Bob"), {near(p, 0.45, 3)}}});

    // Consent off: nothing, not even a log line.
    appSettings->setRecognizeVoices(false);
    {
        LogCapture log;
        voices->matchSavedVoices(key(QStringLiteral("1")), p);
        EXPECT_FALSE(log.contains(QStringLiteral("Speaker 1")));
        EXPECT_TRUE(transcript.speakerNames().isEmpty());
    }
    appSettings->setRecognizeVoices(true);

    // Named by the user: never matched.
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("2"), std::nullopt, QStringLiteral("Zoe"),
                              false);
    {
        LogCapture log;
        voices->matchSavedVoices(key(QStringLiteral("2")), p);
        EXPECT_TRUE(log.contains(QStringLiteral("[Meeting] Speaker 2: already named by you, not matching")));
        EXPECT_EQ(transcript.speakerNames().value(key(QStringLiteral("2"))), QStringLiteral("Zoe"));
    }

    // A tentative match of a speaker who already has a name (recognised before) suggests nothing.
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("3"), std::nullopt, QStringLiteral("Anna"),
                              true);
    savePeople({{QStringLiteral("Bob"), {near(p, 0.45, 3)}}});
    {
        LogCapture log;
        voices->matchSavedVoices(key(QStringLiteral("3")), p);
        EXPECT_TRUE(log.contains(QStringLiteral("[Meeting] Speaker 3: no match (closest")));
        EXPECT_FALSE(transcript.speakerSuggestions().contains(key(QStringLiteral("3"))));
    }
}

TEST_F(VoiceSessionTest, LinesOfUnnamedSpeakersAreMatchedUntilRecognisedAndRejectedNamesAreLeftOut)
{
    startListening();
    const auto p = print(0);
    savePeople({{QStringLiteral("Anna"), {near(p, 0.2, 2)}}, {QStringLiteral("Bob"), {near(p, 0.25, 3)}}});
    // A tie: suggested, not named; the next line is matched again.
    say(QStringLiteral("1"), p);
    EXPECT_EQ(transcript.speakerSuggestions().value(key(QStringLiteral("1"))), QStringLiteral("Anna"));
    EXPECT_FALSE(transcript.speakerNames().contains(key(QStringLiteral("1"))));

    // Anna was rejected for this speaker: Bob stands alone and is recognised.
    transcript.rejectName(key(QStringLiteral("1")));
    say(QStringLiteral("1"), p);
    EXPECT_EQ(transcript.speakerNames().value(key(QStringLiteral("1"))), QStringLiteral("Bob"));
    EXPECT_TRUE(transcript.recognizedSpeakers().contains(key(QStringLiteral("1"))));
    EXPECT_EQ(voices->learnedVoices().value(key(QStringLiteral("1"))),
              (NamedVoicePrint{QStringLiteral("Bob"), p}));

    // Once recognised, lines are not matched any more.
    LogCapture log;
    say(QStringLiteral("1"), p);
    EXPECT_FALSE(log.contains(QStringLiteral("[Meeting] Speaker 1")));
    // Lines without a print are never matched.
    say(QStringLiteral("2"));
    EXPECT_FALSE(log.contains(QStringLiteral("[Meeting] Speaker 2")));
}

TEST_F(VoiceSessionTest, AConfidentMatchToSomeoneElseTakesThePrintRecognitionFiledBefore)
{
    startListening();
    const auto first = print(0);
    const auto second = print(4);
    savePeople(
        {{QStringLiteral("Anna"), {near(first, 0.2, 2)}}, {QStringLiteral("Bea"), {near(second, 0.1, 5)}}});
    const SpeakerKey speaker = key(QStringLiteral("1"));
    voices->matchSavedVoices(speaker, first);
    ASSERT_EQ(samplesOf(QStringLiteral("Anna"))->size(), 2u);

    // A later clip of the same speaker sounds clearly like Bea: the speaker is renamed, Anna gets
    // back the sample recognition gave her, and Bea learns this print.
    LogCapture log;
    voices->matchSavedVoices(speaker, second);
    EXPECT_EQ(transcript.speakerNames().value(speaker), QStringLiteral("Bea"));
    EXPECT_EQ(samplesOf(QStringLiteral("Anna")), (std::vector<VoicePrint::Print>{near(first, 0.2, 2)}));
    EXPECT_EQ(samplesOf(QStringLiteral("Bea")),
              (std::vector<VoicePrint::Print>{near(second, 0.1, 5), second}));
    EXPECT_EQ(voices->learnedVoices().value(speaker), (NamedVoicePrint{QStringLiteral("Bea"), second}));
    EXPECT_TRUE(
        log.contains(QStringLiteral("[Meeting] Speaker 1 isn't <4 chars>: took their voice print back out")));
}

TEST_F(VoiceSessionTest, NamingASpeakerSavesTheirVoiceAndRenamingMovesIt)
{
    startListening();
    const auto p = print(0);
    const Segment line = say(QStringLiteral("1"), p);
    // Bob holds a near copy of this voice (a recording of the same line, filed under him before).
    savePeople({{QStringLiteral("Bob"), {near(p, 0.005, 2), print(3)}}});

    LogCapture log;
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), std::nullopt, QStringLiteral("Anna"),
                              false);
    EXPECT_EQ(samplesOf(QStringLiteral("Anna")), (std::vector<VoicePrint::Print>{p}));
    EXPECT_EQ(samplesOf(QStringLiteral("Bob")), (std::vector<VoicePrint::Print>{print(3)}));
    EXPECT_EQ(voices->savedVoices().value(line.speakerKey().value()),
              (NamedVoicePrint{QStringLiteral("Anna"), p}));
    EXPECT_TRUE(log.contains(
        QStringLiteral("the same voice was also saved as <3 chars>: took it out of their saved voices")));
    EXPECT_TRUE(log.contains(QStringLiteral("saved the voice of [Meeting] Speaker 1 as <4 chars>")));

    // Renamed: Anna loses exactly that print, Bea gets it.
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), std::nullopt, QStringLiteral("Bea"),
                              false);
    EXPECT_EQ(samplesOf(QStringLiteral("Anna")), (std::vector<VoicePrint::Print>{}));
    EXPECT_EQ(samplesOf(QStringLiteral("Bea")), (std::vector<VoicePrint::Print>{p}));
    const QStringList lines = log.lines();
    const auto tookBack =
        lines.indexOf(QStringLiteral("[Meeting] Speaker 1 isn't <4 chars>: took their voice print back out"));
    const auto saved = lines.indexOf(QStringLiteral("saved the voice of [Meeting] Speaker 1 as <3 chars>"));
    EXPECT_TRUE(tookBack >= 0 && saved > tookBack) << lines.join(u'\n').toStdString();

    // Without consent nothing is saved, but a print recognition filed elsewhere still goes back.
    const auto other = print(4);
    savePeople({{QStringLiteral("Cara"), {near(other, 0.1, 5)}}});
    say(QStringLiteral("2"), other);
    ASSERT_EQ(samplesOf(QStringLiteral("Cara"))->size(), 2u);
    appSettings->setRecognizeVoices(false);
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("2"), std::nullopt, QStringLiteral("Dora"),
                              false);
    EXPECT_EQ(samplesOf(QStringLiteral("Cara"))->size(), 1u);
    EXPECT_FALSE(samplesOf(QStringLiteral("Dora")));
    EXPECT_FALSE(voices->savedVoices().contains(key(QStringLiteral("2"))));
}

TEST_F(VoiceSessionTest, NamingASpeakerLikeAnotherOfTheSameSourceAndRunMergesThem)
{
    startListening(true, true);
    say(QStringLiteral("1"));
    say(QStringLiteral("3"));
    // Beside meeting audio, the microphone's lines are the user's own, without a speaker label.
    say(QStringLiteral("3"), std::nullopt, AudioSource::me);
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), std::nullopt, QStringLiteral("anna"),
                              false);
    transcript.setSpeakerName(AudioSource::me, QStringLiteral("3"), std::nullopt, QStringLiteral("Anna"),
                              false);
    EXPECT_EQ(labelsOfLines(), (QList<QString>{QStringLiteral("1"), QStringLiteral("3"), QString()}));

    LogCapture log;
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("3"), std::nullopt, QStringLiteral("Anna"),
                              false);
    // The speaker just named goes into the one who had the name; another source's name of the same
    // run is no reason to merge, and the user's own line stays as it was.
    EXPECT_EQ(labelsOfLines(), (QList<QString>{QStringLiteral("1"), QStringLiteral("1"), QString()}));
    EXPECT_EQ(transcript.speakerAliases().value(key(QStringLiteral("3"))), QStringLiteral("1"));
    EXPECT_TRUE(log.contains(QStringLiteral("[Meeting] Speaker 3 is also <4 chars>: merged into Speaker 1")));
    // Later output for the merged label lands on the speaker it went into.
    say(QStringLiteral("3"));
    EXPECT_EQ(transcript.segments().last().speaker, QStringLiteral("1"));
}

TEST_F(VoiceSessionTest, DeletingASavedVoiceUnnamesItsSpeakersAndMatchesThemAgainOnlyDuringAMeeting)
{
    startListening();
    const auto p = print(0);
    savePeople({{QStringLiteral("Anna"), {near(p, 0.1, 2)}}, {QStringLiteral("Bob"), {near(p, 0.45, 3)}}});
    say(QStringLiteral("1"), p);
    ASSERT_EQ(transcript.speakerNames().value(key(QStringLiteral("1"))), QStringLiteral("Anna"));
    ASSERT_TRUE(voices->learnedVoices().contains(key(QStringLiteral("1"))));

    LogCapture log;
    ASSERT_TRUE(voiceProfiles->forget(voiceProfiles->profile(QStringLiteral("Anna"))->id));
    EXPECT_FALSE(transcript.speakerNames().contains(key(QStringLiteral("1"))));
    EXPECT_FALSE(voices->learnedVoices().contains(key(QStringLiteral("1"))));
    EXPECT_TRUE(
        log.contains(QStringLiteral("[Meeting] Speaker 1: <4 chars>'s saved voice was deleted, unnamed")));
    // Matched again against who is left: Bob, tentatively.
    EXPECT_EQ(transcript.speakerSuggestions().value(key(QStringLiteral("1"))), QStringLiteral("Bob"));

    // Stopped: the transcript keeps its names.
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), std::nullopt, QStringLiteral("Bob"),
                              false);
    run(controller->stop());
    ASSERT_TRUE(voiceProfiles->forgetAll());
    EXPECT_EQ(transcript.speakerNames().value(key(QStringLiteral("1"))), QStringLiteral("Bob"));
    EXPECT_TRUE(voices->savedVoices().contains(key(QStringLiteral("1"))));
}

TEST_F(VoiceSessionTest, CorrectionsMoveLinesAndRecordWhatHappened)
{
    startListening();
    const auto p1 = print(0);
    const auto p2 = print(1);
    const Segment a = say(QStringLiteral("1"), p1);
    const Segment b = say(QStringLiteral("1"), p1);
    say(QStringLiteral("2"), p2);
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("2"), std::nullopt, QStringLiteral("Bea"),
                              false);
    ASSERT_EQ(samplesOf(QStringLiteral("Bea"))->size(), 1u);

    // Nothing to correct: a line without a label, a name of blanks. The toast stays as it was.
    Segment unlabelled = a;
    unlabelled.speaker.reset();
    voices->correctSpeaker(unlabelled, Outcome::named(QStringLiteral("Zed")), false);
    voices->correctSpeaker(a, Outcome::named(QStringLiteral(" \n ")), false);
    voices->correctSpeaker(a, Outcome::someoneNew(), false); // neither name nor suggestion
    EXPECT_FALSE(voices->lastCorrection());

    // One line of speaker 1 is Bea: it moves to speaker 2, whose voice learns it.
    voices->correctSpeaker(b, Outcome::named(QStringLiteral(" bea ")), true);
    EXPECT_EQ(labelsOfLines(),
              (QList<QString>{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("2")}));
    ASSERT_TRUE(voices->lastCorrection());
    EXPECT_EQ(voices->lastCorrection()->outcome, Outcome::named(QStringLiteral("bea")));
    EXPECT_EQ(voices->lastCorrection()->lines, 1);
    EXPECT_EQ(voices->lastCorrection()->samples, 2);

    // One line to someone new: the next free label (no clusterer for engines made by a factory).
    voices->correctSpeaker(a, Outcome::someoneNew(), true);
    EXPECT_EQ(labelsOfLines(),
              (QList<QString>{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("2")}));
    EXPECT_EQ(voices->lastCorrection()->outcome, Outcome::someoneNew());
    EXPECT_EQ(voices->lastCorrection()->samples, std::nullopt);

    // All of Bea's lines belong to speaker 3: they go there and the name with them.
    Segment ofBea = transcript.segments()[2];
    voices->correctSpeaker(ofBea, Outcome::notThem(QStringLiteral("3")), false);
    EXPECT_EQ(labelsOfLines(),
              (QList<QString>{QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("3")}));
    EXPECT_EQ(transcript.speakerNames().value(key(QStringLiteral("3"))), QStringLiteral("Bea"));
    EXPECT_EQ(voices->lastCorrection()->outcome, Outcome::named(QStringLiteral("Bea")));
    EXPECT_EQ(voices->lastCorrection()->lines, 2);

    // "Not Bea" for all lines: the name is rejected, and it is not suggested again.
    const QUuid before = voices->lastCorrection()->id;
    voices->correctSpeaker(transcript.segments()[0], Outcome::someoneNew(), false);
    EXPECT_EQ(voices->lastCorrection()->outcome, Outcome::notThem(QStringLiteral("Bea")));
    EXPECT_FALSE(transcript.speakerNames().contains(key(QStringLiteral("3"))));
    EXPECT_EQ(transcript.rejectedNames().value(key(QStringLiteral("3"))),
              QSet<QString>{QStringLiteral("bea")});

    // Dismissing an earlier correction's toast leaves the current one; its own id closes it.
    voices->dismissCorrection(before);
    ASSERT_TRUE(voices->lastCorrection());
    voices->dismissCorrection(voices->lastCorrection()->id);
    EXPECT_FALSE(voices->lastCorrection());
}

TEST_F(VoiceSessionTest, ANamedCorrectionOfOneLineGoesToANewSpeakerWhoCarriesTheName)
{
    startListening();
    const Segment a = say(QStringLiteral("1"), print(0));
    say(QStringLiteral("1"), print(0));
    voices->correctSpeaker(a, Outcome::named(QStringLiteral("Cara")), true);
    EXPECT_EQ(labelsOfLines(), (QList<QString>{QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_EQ(transcript.speakerNames().value(key(QStringLiteral("2"))), QStringLiteral("Cara"));
    // The new speaker's voice is that line's print, saved for Cara.
    EXPECT_EQ(samplesOf(QStringLiteral("Cara")), (std::vector<VoicePrint::Print>{print(0)}));
    EXPECT_EQ(voices->lastCorrection()->samples, 1);

    // With the name the line's own speaker has: nothing moves, but it is recorded.
    voices->correctSpeaker(transcript.segments()[0], Outcome::named(QStringLiteral("cara")), true);
    EXPECT_EQ(labelsOfLines(), (QList<QString>{QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_EQ(voices->lastCorrection()->outcome, Outcome::named(QStringLiteral("cara")));
}

TEST_F(VoiceSessionTest, UndoPutsBackNamesLinesSavedVoicesAndTheClusterersVoices)
{
    startListening();
    // A labeller for the meeting source, as the controller makes one for each recogniser it builds.
    VoiceClusterer &voicesOfRun = voices->makeLabeler(AudioSource::meeting)->clusterer();
    const auto p1 = print(0);
    const auto p2 = print(1);
    voicesOfRun.label(p1, std::chrono::seconds(3));
    voicesOfRun.label(p2, std::chrono::seconds(3));
    say(QStringLiteral("1"), p1);
    const Segment b = say(QStringLiteral("2"), p2);
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), std::nullopt, QStringLiteral("Anna"),
                              false);
    const SpeakerState namesBefore = transcript.snapshot();
    const QList<VoiceProfile> savedBefore = voiceProfiles->profiles();

    // Speaker 2 is Anna too: merged into speaker 1, in the transcript and in the clusterer.
    voices->correctSpeaker(b, Outcome::named(QStringLiteral("Anna")), false);
    EXPECT_EQ(labelsOfLines(), (QList<QString>{QStringLiteral("1"), QStringLiteral("1")}));
    EXPECT_EQ(voicesOfRun.voices().size(), 1u);
    EXPECT_EQ(samplesOf(QStringLiteral("Anna"))->size(), 2u);

    // A voice born after the correction survives the undo.
    EXPECT_TRUE(voicesOfRun.label(print(2), std::chrono::seconds(3)).isNew);
    voices->undoLastCorrection();
    EXPECT_FALSE(voices->lastCorrection());
    EXPECT_EQ(transcript.snapshot(), namesBefore);
    EXPECT_EQ(voiceProfiles->profiles(), savedBefore);
    QStringList labels;
    for (const auto &voice : voicesOfRun.voices())
        labels.append(voice.id);
    EXPECT_EQ(labels, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(voicesOfRun.nextId(), 4);

    // Two corrections in a row: undo goes back to the state after the first.
    voices->correctSpeaker(b, Outcome::someoneNew(), true);
    const SpeakerState afterFirst = transcript.snapshot();
    voices->correctSpeaker(transcript.segments()[0], Outcome::someoneNew(), false);
    voices->undoLastCorrection();
    EXPECT_EQ(transcript.snapshot(), afterFirst);
    voices->undoLastCorrection(); // nothing left to undo
    EXPECT_EQ(transcript.snapshot(), afterFirst);
}

TEST_F(VoiceSessionTest, UndoAfterANewRunLeavesTheClusterersAlone)
{
    startListening();
    VoiceClusterer *firstRun = &voices->makeLabeler(AudioSource::meeting)->clusterer();
    firstRun->label(print(0), std::chrono::seconds(3));
    const Segment a = say(QStringLiteral("1"), print(0));
    say(QStringLiteral("1"), print(0));
    voices->correctSpeaker(a, Outcome::someoneNew(), true);
    EXPECT_EQ(labelsOfLines(), (QList<QString>{QStringLiteral("2"), QStringLiteral("1")}));
    run(controller->stop());
    startListening();
    VoiceClusterer &secondRun = voices->makeLabeler(AudioSource::meeting)->clusterer();
    secondRun.label(print(3), std::chrono::seconds(3));
    const VoiceClusterer untouched = secondRun;

    voices->undoLastCorrection();
    EXPECT_EQ(labelsOfLines(), (QList<QString>{QStringLiteral("1"), QStringLiteral("1")}));
    EXPECT_EQ(secondRun, untouched);
}

TEST_F(VoiceSessionTest, UndoTakesBackOnlyWhatItsCorrectionChangedInTheSavedVoices)
{
    startListening();
    savePeople({{QStringLiteral("Anna"), {print(4)}}, {QStringLiteral("Bob"), {print(5)}}});
    const Segment a = say(QStringLiteral("1"), print(0));
    const Segment b = say(QStringLiteral("2"), print(1));
    // The correction creates Cara (speaker 1 named), and adds speaker 2's voice to Anna.
    voices->correctSpeaker(a, Outcome::named(QStringLiteral("Cara")), false);
    voices->correctSpeaker(b, Outcome::named(QStringLiteral("Anna")), false);
    ASSERT_EQ(samplesOf(QStringLiteral("Anna")), (std::vector<VoicePrint::Print>{print(4), print(1)}));

    // Afterwards, in the settings: Bob is forgotten, Dan is added, Cara learns another sample.
    ASSERT_TRUE(voiceProfiles->forget(voiceProfiles->profile(QStringLiteral("Bob"))->id));
    voiceProfiles->remember(QStringLiteral("Dan"), print(2));
    voiceProfiles->remember(QStringLiteral("Cara"), print(3));

    // Undo of the Anna correction: Anna loses the sample it added; nothing else moves.
    voices->undoLastCorrection();
    EXPECT_EQ(samplesOf(QStringLiteral("Anna")), (std::vector<VoicePrint::Print>{print(4)}));
    EXPECT_FALSE(samplesOf(QStringLiteral("Bob")));
    EXPECT_EQ(samplesOf(QStringLiteral("Dan")), (std::vector<VoicePrint::Print>{print(2)}));
    EXPECT_EQ(samplesOf(QStringLiteral("Cara")), (std::vector<VoicePrint::Print>{print(0), print(3)}));
}

TEST(SpeakerCorrectionTest, RevertedProfilesUndoTheCorrectionsOwnChangesOnly)
{
    const auto person = [](const char *id, const char *name, std::vector<VoicePrint::Print> samples) {
        VoiceProfile p;
        p.id = QUuid::fromString(QString::fromLatin1(id));
        p.name = QString::fromLatin1(name);
        p.embeddings = std::move(samples);
        p.model = QStringLiteral("m");
        return p;
    };
    constexpr auto anna = "{00000000-0000-0000-0000-00000000000a}";
    constexpr auto cara = "{00000000-0000-0000-0000-00000000000c}";
    constexpr auto dan = "{00000000-0000-0000-0000-00000000000d}";
    SpeakerCorrection correction;
    // Before: Anna holds x and y. The correction took y from Anna (a near copy went elsewhere),
    // added z to her, and created Cara with w.
    correction.undo.profiles = {person(anna, "Anna", {print(0), print(1)})};
    correction.profilesAfter = {person(anna, "Anna", {print(0), print(2)}), person(cara, "Cara", {print(3)})};

    struct Case
    {
        const char *what;
        QList<VoiceProfile> now;
        QList<VoiceProfile> expected;
    };
    const Case cases[] = {
        {"nothing changed since: exactly as before", correction.profilesAfter, correction.undo.profiles},
        {"Anna renamed and a sample learned since: the name and the new sample stay",
         {person(anna, "Ann", {print(0), print(2), print(4)}), person(cara, "Cara", {print(3)})},
         {person(anna, "Ann", {print(1), print(0), print(4)})}},
        {"Cara given more since: she stays without the correction's sample",
         {person(anna, "Anna", {print(0), print(2)}), person(cara, "Cara", {print(3), print(5)})},
         {person(anna, "Anna", {print(0), print(1)}), person(cara, "Cara", {print(5)})}},
        {"Anna forgotten and Dan added since: Anna stays gone, Dan stays",
         {person(cara, "Cara", {print(3)}), person(dan, "Dan", {print(5)})},
         {person(dan, "Dan", {print(5)})}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(correction.revertedProfiles(c.now), c.expected);
    }
}

TEST_F(VoiceSessionTest, CandidatesListCloseSavedVoicesAndTheSuggestionFirst)
{
    startListening();
    const auto p = print(0);
    savePeople({{QStringLiteral("Anna"), {near(p, 0.2, 1)}},
                {QStringLiteral("Bob"), {near(p, 0.4, 2)}},
                {QStringLiteral("Cara"), {near(p, 0.55, 3)}},
                {QStringLiteral("Dan"), {near(p, 0.6, 4)}},
                {QStringLiteral("Eve"), {near(p, 0.25, 5)}}});
    const auto names = [](const QList<VoiceCandidate> &list) {
        QList<std::pair<QString, bool>> out;
        for (const VoiceCandidate &c : list)
            out.append({c.name, c.isClose});
        return out;
    };
    say(QStringLiteral("1"));
    // Without a print: at most the suggestion.
    EXPECT_TRUE(voices->voiceCandidates(key(QStringLiteral("1")), 3).isEmpty());
    transcript.setSuggestion(key(QStringLiteral("1")), QStringLiteral("Zoe"));
    EXPECT_EQ(names(voices->voiceCandidates(key(QStringLiteral("1")), 3)),
              (QList<std::pair<QString, bool>>{{QStringLiteral("Zoe"), false}}));

    say(QStringLiteral("2"), p);
    const SpeakerKey speaker = key(QStringLiteral("2"));
    transcript.setSuggestion(speaker, QStringLiteral("Dan"));
    // Up to 0.55, close up to 0.4; the suggestion not among them first; never more than asked.
    EXPECT_EQ(names(voices->voiceCandidates(speaker, 10)),
              (QList<std::pair<QString, bool>>{{QStringLiteral("Dan"), false},
                                               {QStringLiteral("Anna"), true},
                                               {QStringLiteral("Eve"), true},
                                               {QStringLiteral("Bob"), true},
                                               {QStringLiteral("Cara"), false}}));
    EXPECT_EQ(voices->voiceCandidates(speaker, 2).size(), 2);
    // A suggestion among the candidates keeps its place.
    transcript.setSuggestion(speaker, QStringLiteral("eve"));
    EXPECT_EQ(names(voices->voiceCandidates(speaker, 3)),
              (QList<std::pair<QString, bool>>{{QStringLiteral("Anna"), true},
                                               {QStringLiteral("Eve"), true},
                                               {QStringLiteral("Bob"), true}}));
    // The speaker's own name and rejected names are never listed.
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("2"), std::nullopt, QStringLiteral("anna"),
                              false);
    transcript.rejectName(key(QStringLiteral("2")));
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("2"), std::nullopt, QStringLiteral("Eve"),
                              false);
    EXPECT_EQ(
        names(voices->voiceCandidates(speaker, 3)),
        (QList<std::pair<QString, bool>>{{QStringLiteral("Bob"), true}, {QStringLiteral("Cara"), false}}));
    // Without consent, none at all.
    appSettings->setRecognizeVoices(false);
    EXPECT_TRUE(voices->voiceCandidates(speaker, 3).isEmpty());
}
