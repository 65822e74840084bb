// The voice side of the session with the real embedder and labellers on speech made at run time by
// flite (two of its voices, two different people): speaker clips, late clip prints, and a speaker
// named in one run recognised by name in the next.

#include "VoiceSessionSupport.h"

#include "support/FliteSpeech.h"
#include "support/LogCapture.h"

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

namespace {

// The sentences `from` to `to` (not included) of one speaker, one after the other.
std::vector<float> joined(const std::vector<std::vector<float>> &lines, size_t from, size_t to)
{
    std::vector<float> out;
    for (size_t i = from; i < to; ++i)
        out.insert(out.end(), lines[i].begin(), lines[i].end());
    return out;
}

} // namespace

class VoiceSessionSpeechTest : public VoiceSessionTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(haveFlite()) << "flite is needed (scripts/bootstrap installs it)";
        for (const auto *list : {&fliteSpeakers().awb, &fliteSpeakers().slt})
            for (const auto &line : *list)
                ASSERT_GE(line.size(), size_t(VoiceLabeler::kPrintedLine)) << "a sentence came out too short";
        VoiceSessionTest::SetUp();
    }

    VoicePrint::Print embed(const std::vector<float> &samples)
    {
        auto print = runTask(embedder->embed(samples), 60s);
        EXPECT_TRUE(print && *print);
        return print && *print ? print->value() : VoicePrint::Print{};
    }

    // Labels a line with the source's labeller and hands it to the session as its recogniser would.
    QString hear(VoiceLabeler &labeler, const std::vector<float> &samples)
    {
        const auto label = runTask(labeler.label(samples, std::nullopt), 60s);
        EXPECT_TRUE(label && label->embedding);
        if (!label)
            return {};
        say(label->label, label->embedding);
        return label->label;
    }

    // A first run in which Alan (flite's awb) and Sally (its slt) say three lines each on a clean
    // microphone and the user names both, which saves each one's centroid. Listening goes on.
    struct FirstRun
    {
        std::shared_ptr<VoiceLabeler> labeler;
        QString alan, sally;
    };
    FirstRun nameAlanAndSally()
    {
        startListening();
        // The labeller the controller would give the meeting's recogniser.
        FirstRun made{voices->makeLabeler(AudioSource::meeting), {}, {}};
        for (size_t i = 0; i < 3; ++i) {
            made.alan = hear(*made.labeler, fliteSpeakers().awb[i]);
            made.sally = hear(*made.labeler, fliteSpeakers().slt[i]);
        }
        EXPECT_NE(made.alan, made.sally);
        transcript.setSpeakerName(AudioSource::meeting, made.alan, std::nullopt, QStringLiteral("Alan"),
                                  false);
        transcript.setSpeakerName(AudioSource::meeting, made.sally, std::nullopt, QStringLiteral("Sally"),
                                  false);
        return made;
    }
};

TEST_F(VoiceSessionSpeechTest, AClipOfASpeakerIsEmbeddedKeptAndRecognisesTheirSavedVoice)
{
    startListening();
    const auto &awb = fliteSpeakers().awb;
    voiceProfiles->remember(QStringLiteral("Alan"), embed(joined(awb, 0, 3)));
    voiceProfiles->remember(QStringLiteral("Sally"), embed(joined(fliteSpeakers().slt, 0, 3)));

    // More than 8 s: a 10-s clip completed by a long line.
    const std::vector<float> clip = joined(awb, 3, 6);
    ASSERT_GT(clip.size(), size_t(SessionVoices::kClipAudio));
    voices->handleSpeakerClip(AudioSource::meeting, QStringLiteral("1"), clip);
    ASSERT_TRUE(waitUntil([&] { return voices->clipVoicePrints().contains(key(QStringLiteral("1"))); }, 60s));
    EXPECT_EQ(voices->clipAudio().value(key(QStringLiteral("1"))),
              std::vector<float>(clip.begin(), clip.begin() + SessionVoices::kClipAudio));
    EXPECT_EQ(transcript.speakerNames().value(key(QStringLiteral("1"))), QStringLiteral("Alan"));
    EXPECT_TRUE(transcript.recognizedSpeakers().contains(key(QStringLiteral("1"))));
    // The best print of the speaker is the clip's while there is no centroid.
    EXPECT_EQ(voices->voicePrint(key(QStringLiteral("1"))),
              voices->clipVoicePrints().value(key(QStringLiteral("1"))));

    // A clip label merged away lands on the speaker it went into; without consent the clip is
    // still kept, but nobody is matched.
    appSettings->setRecognizeVoices(false);
    transcript.mergeSpeaker(AudioSource::meeting, QStringLiteral("3"), transcript.run(), QStringLiteral("2"));
    voices->handleSpeakerClip(AudioSource::meeting, QStringLiteral("3"), joined(fliteSpeakers().slt, 3, 6));
    ASSERT_TRUE(waitUntil([&] { return voices->clipVoicePrints().contains(key(QStringLiteral("2"))); }, 60s));
    EXPECT_FALSE(transcript.speakerNames().contains(key(QStringLiteral("2"))));
}

TEST_F(VoiceSessionSpeechTest, AClipPrintThatComesBackAfterItsMeetingOrAccountIsGoneIsDropped)
{
    const std::vector<float> clip = joined(fliteSpeakers().awb, 0, 4);
    const auto alan = embed(joined(fliteSpeakers().awb, 4, 6));
    struct Case
    {
        const char *what;
        std::function<void()> meanwhile;
        bool kept;
    };
    const Case cases[] = {
        {"listening stopped: the print still belongs to this meeting", [&] { run(controller->stop()); },
         true},
        {"new meeting", [&] { controller->resetTranscript(false); }, false},
        {"another account", [&] { voiceProfiles->use(home.filePath(QStringLiteral("other/voices.json"))); },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        voiceProfiles->use(home.filePath(QStringLiteral("account/voices.json")));
        voiceProfiles->replaceAll({});
        voiceProfiles->remember(QStringLiteral("Alan"), alan);
        startListening();
        const SpeakerKey speaker = key(QStringLiteral("1"));

        gated->hold = true;
        voices->handleSpeakerClip(AudioSource::meeting, QStringLiteral("1"), clip);
        ASSERT_TRUE(waitUntil([&] { return gated->waiting == 1; }));
        c.meanwhile();
        gated->hold = false;
        LogCapture log;
        gated->release();
        ASSERT_TRUE(waitUntil(
            [&] {
                return voices->clipVoicePrints().contains(speaker) ||
                       log.contains(QStringLiteral("dropped its print"));
            },
            60s));
        EXPECT_EQ(voices->clipVoicePrints().contains(speaker), c.kept);
        EXPECT_EQ(voices->clipAudio().contains(speaker), c.kept);
        EXPECT_EQ(transcript.speakerNames().value(speaker), c.kept ? QStringLiteral("Alan") : QString());
        // Nothing was learned from a dropped print, in either account.
        if (!c.kept) {
            voiceProfiles->use(home.filePath(QStringLiteral("account/voices.json")));
            EXPECT_EQ(samplesOf(QStringLiteral("Alan"))->size(), 1u);
        }
        if (controller->state() != SessionState::idle())
            run(controller->stop());
    }
}

TEST_F(VoiceSessionSpeechTest, ASpeakerNamedInOneRunIsRecognisedByNameInTheNext)
{
    const auto &awb = fliteSpeakers().awb;
    const auto &slt = fliteSpeakers().slt;
    const FirstRun saved = nameAlanAndSally();
    // Naming saved each speaker's centroid.
    EXPECT_EQ(samplesOf(QStringLiteral("Alan")),
              (std::vector<VoicePrint::Print>{*saved.labeler->clusterer().centroid(saved.alan)}));
    EXPECT_EQ(samplesOf(QStringLiteral("Sally")),
              (std::vector<VoicePrint::Print>{*saved.labeler->clusterer().centroid(saved.sally)}));
    run(controller->stop());

    // The next run numbers its speakers afresh; the other sentences, in the other order.
    startListening();
    std::shared_ptr<VoiceLabeler> labeler = voices->makeLabeler(AudioSource::meeting);
    const QString first = hear(*labeler, slt[3]);
    const QString second = hear(*labeler, awb[3]);
    EXPECT_EQ(transcript.speakerNames().value(key(first)), QStringLiteral("Sally"));
    EXPECT_EQ(transcript.speakerNames().value(key(second)), QStringLiteral("Alan"));
    EXPECT_TRUE(transcript.recognizedSpeakers().contains(key(first)));
    EXPECT_TRUE(transcript.recognizedSpeakers().contains(key(second)));
    for (size_t i = 4; i < awb.size(); ++i) {
        EXPECT_EQ(hear(*labeler, awb[i]), second);
        EXPECT_EQ(hear(*labeler, slt[i]), first);
    }
    // The names stay with the voices, and the saved voices learned from the new run.
    EXPECT_EQ(transcript.speakerName(AudioSource::meeting, first), QStringLiteral("Sally"));
    EXPECT_EQ(transcript.speakerName(AudioSource::meeting, second), QStringLiteral("Alan"));
}

// A meeting with a dial-in participant: Alan was saved from a clean microphone, and now speaks
// through the telephone band while Sally, saved the same way, speaks in the room. Alan's first line
// on the line already names him, every later one stays with him, and the two stay two speakers.
TEST_F(VoiceSessionSpeechTest, AVoiceSavedFromCleanSpeechIsRecognisedOnATelephoneLine)
{
    const auto &awb = fliteSpeakers().awb;
    const auto &slt = fliteSpeakers().slt;
    nameAlanAndSally();
    run(controller->stop());

    startListening();
    std::shared_ptr<VoiceLabeler> labeler = voices->makeLabeler(AudioSource::meeting);
    const QString dialIn = hear(*labeler, telephoneBand(awb[3]));
    EXPECT_EQ(transcript.speakerNames().value(key(dialIn)), QStringLiteral("Alan"));
    EXPECT_TRUE(transcript.recognizedSpeakers().contains(key(dialIn)));
    const QString inTheRoom = hear(*labeler, slt[3]);
    EXPECT_NE(inTheRoom, dialIn);
    EXPECT_EQ(transcript.speakerNames().value(key(inTheRoom)), QStringLiteral("Sally"));
    for (size_t i = 4; i < awb.size(); ++i) {
        EXPECT_EQ(hear(*labeler, telephoneBand(awb[i])), dialIn);
        EXPECT_EQ(hear(*labeler, slt[i]), inTheRoom);
    }
    EXPECT_EQ(transcript.speakerName(AudioSource::meeting, dialIn), QStringLiteral("Alan"));
    EXPECT_EQ(transcript.speakerName(AudioSource::meeting, inTheRoom), QStringLiteral("Sally"));
}

// The voice side goes (with its session) while a speaker clip's print is being made: the print comes
// back to nobody, and the saved voice it would match names nobody.
TEST_F(VoiceSessionSpeechTest, DestroyedWhileAClipIsEmbeddedItResumesNothing)
{
    const std::vector<float> clip = joined(fliteSpeakers().awb, 0, 4);
    voiceProfiles->remember(QStringLiteral("Alan"), embed(joined(fliteSpeakers().awb, 4, 6)));
    startListening();
    gated->hold = true;
    voices->handleSpeakerClip(AudioSource::meeting, QStringLiteral("1"), clip);
    ASSERT_TRUE(waitUntil([&] { return gated->waiting == 1; }));
    const int before = gated->embedded;
    controller.reset();
    voices = nullptr;
    gated->hold = false;
    gated->release();
    ASSERT_TRUE(waitUntil([&] { return gated->embedded == before + 1; }, 60s));
    settle();
    EXPECT_TRUE(transcript.speakerNames().isEmpty());
    EXPECT_EQ(voiceProfiles->profile(QStringLiteral("Alan"))->embeddings.size(), size_t(1));
}
