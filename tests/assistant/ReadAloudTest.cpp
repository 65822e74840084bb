/*
 * Checks which utterance ReadAloud reports as being spoken, with a fake player in place of a real
 * voice, and in which order voices are chosen for a language. The fake writes each request to a
 * shared log and holds back its completion, so a test decides when, and from which thread, an
 * utterance ends. The main concern is a completion that comes too late: after a newer utterance,
 * after a stop or after the ReadAloud object is gone. Completions may take effect through the
 * event loop, so the tests process events before they look at the result.
 */
#include "assistant/ReadAloud.h"
#include "support/Wait.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <thread>

using namespace daloro;
using namespace daloro::test;

namespace {

// A player that records what it was asked and keeps each utterance's completion for the test.
struct FakePlayerLog
{
    QStringList spoken;
    int stops = 0;
    // Counts the players created, which shows whether one is made only when needed and then used
    // again.
    int made = 0;
    // Kept in the same order as spoken, so index 0 belongs to the first utterance even after later
    // ones have started.
    QList<std::function<void()>> completions;
};

// Holds the log by shared pointer, so what was recorded can still be read after ReadAloud has
// destroyed the player.
class FakePlayer final : public SpeechPlayer
{
public:
    explicit FakePlayer(std::shared_ptr<FakePlayerLog> log)
        : m_log(std::move(log))
    {}
    void speak(const QString &text, MeetingLanguage, std::function<void()> done) override
    {
        m_log->spoken.append(text);
        // Stored and not called: as far as ReadAloud can tell, the utterance goes on until the
        // test runs this.
        m_log->completions.append(std::move(done));
    }
    void stop() override { ++m_log->stops; }

private:
    std::shared_ptr<FakePlayerLog> m_log;
};

class ReadAloudTest : public ::testing::Test
{
protected:
    // Must be declared before readAloud, whose initializer copies this pointer; members are
    // initialized in the order of declaration.
    std::shared_ptr<FakePlayerLog> log = std::make_shared<FakePlayerLog>();
    ReadAloud readAloud{[log = log] {
        ++log->made;
        return std::make_unique<FakePlayer>(log);
    }};
};

TEST_F(ReadAloudTest, AStaleCompletionLeavesTheNewerUtteranceSpeakingAndItsOwnClearsIt)
{
    readAloud.speak(QStringLiteral("casual"), MeetingLanguage::english);
    EXPECT_EQ(readAloud.speaking(), QStringLiteral("casual"));
    readAloud.speak(QStringLiteral("polite"), MeetingLanguage::english);
    EXPECT_EQ(readAloud.speaking(), QStringLiteral("polite"));
    // Starting the second text stops the first, and the same player is used for both.
    EXPECT_EQ(log->stops, 1);
    EXPECT_EQ(log->made, 1);

    // The first utterance's completion arrives late, from another thread.
    std::thread([done = log->completions.at(0)] { done(); }).join();
    // Gives a completion queued from the other thread its chance to run. Without this the next
    // check would pass even if the stale completion did clear the newer text.
    QCoreApplication::processEvents();
    EXPECT_EQ(readAloud.speaking(), QStringLiteral("polite"));

    // Created after both calls to speak, so the single change counted below is the one from
    // "polite" to nothing.
    QSignalSpy changed(&readAloud, &ReadAloud::speakingChanged);
    std::thread([done = log->completions.at(1)] { done(); }).join();
    ASSERT_TRUE(waitUntil([&] { return !readAloud.speaking(); }));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ReadAloudTest, AStopEndsSpeakingAtOnceAndItsUtterancesCompletionChangesNothing)
{
    // Nothing plays: neither a player nor a stop.
    readAloud.stop();
    EXPECT_EQ(log->made, 0);

    readAloud.speak(QStringLiteral("hello"), MeetingLanguage::german);
    readAloud.stop();
    EXPECT_FALSE(readAloud.speaking());
    EXPECT_EQ(log->stops, 1);
    // Nothing is playing any more, so this second call must not reach the player and the count
    // stays at 1.
    readAloud.stop();
    EXPECT_EQ(log->stops, 1);

    readAloud.speak(QStringLiteral("again"), MeetingLanguage::german);
    // This completion belongs to "hello", which was stopped. It arrives while "again" is playing
    // and must not end it.
    log->completions.at(0)();
    QCoreApplication::processEvents();
    EXPECT_EQ(readAloud.speaking(), QStringLiteral("again"));
}

TEST_F(ReadAloudTest, ABlankTextOrALanguageWithoutAVoiceSpeaksNothing)
{
    readAloud.speak(QStringLiteral(" \n"), MeetingLanguage::english);
    readAloud.speak(QStringLiteral("こんにちは"), MeetingLanguage::japanese);
    EXPECT_FALSE(readAloud.speaking());
    // Both calls are turned away before a player is even made.
    EXPECT_EQ(log->made, 0);
    EXPECT_FALSE(ReadAloud::isOffered(MeetingLanguage::japanese));
    EXPECT_TRUE(ReadAloud::isOffered(MeetingLanguage::chinese));
}

TEST_F(ReadAloudTest, AFinishedUtteranceOfAClosedCardTouchesNothing)
{
    // Declared outside the block so that the completion outlives the card and its player.
    std::function<void()> done;
    {
        ReadAloud card([log = log] { return std::make_unique<FakePlayer>(log); });
        card.speak(QStringLiteral("bye"), MeetingLanguage::french);
        done = log->completions.last();
    }
    // Runs when both are gone. There is no state left to compare, so reaching the end without a
    // crash is the whole check.
    done();
    QCoreApplication::processEvents();
    SUCCEED();
}

// The voice table against the synthesizer's own list (a part of espeak-ng 1.51's, in its order).
TEST(ReadAloudVoices, ThePreferredRegionComesFirstThenTheLanguagesDefaultThenTheRest)
{
    // Each voice lists its language tags with a number, and a lower number is preferred. The order
    // of the list matters too: the two Mandarin voices are equal at 5 and are expected as listed.
    const QList<SynthesisVoice> voices{
        {QStringLiteral("sit/cmn"),
         {{5, QStringLiteral("cmn")}, {5, QStringLiteral("zh-cmn")}, {5, QStringLiteral("zh")}}},
        {QStringLiteral("sit/cmn-Latn-pinyin"),
         {{5, QStringLiteral("cmn-latn-pinyin")}, {5, QStringLiteral("zh-cmn")}, {5, QStringLiteral("zh")}}},
        {QStringLiteral("gmw/en-029"), {{5, QStringLiteral("en-029")}, {10, QStringLiteral("en")}}},
        {QStringLiteral("gmw/en"), {{2, QStringLiteral("en-gb")}, {2, QStringLiteral("en")}}},
        {QStringLiteral("gmw/en-US"), {{2, QStringLiteral("EN-US")}, {3, QStringLiteral("en")}}},
        {QStringLiteral("roa/es-419"),
         {{5, QStringLiteral("es-419")}, {6, QStringLiteral("es-mx")}, {6, QStringLiteral("es")}}},
        {QStringLiteral("roa/es"), {{5, QStringLiteral("es")}}},
        {QStringLiteral("roa/pt"), {{5, QStringLiteral("pt")}, {5, QStringLiteral("pt-pt")}}},
        {QStringLiteral("roa/pt-BR"), {{5, QStringLiteral("pt-br")}, {6, QStringLiteral("pt")}}},
        {QStringLiteral("sit/yue"),
         {{5, QStringLiteral("yue")}, {5, QStringLiteral("zh-yue")}, {8, QStringLiteral("zh")}}},
        {QStringLiteral("jpx/ja"), {{5, QStringLiteral("ja")}}},
        {QStringLiteral("ko"), {{5, QStringLiteral("ko")}}},
    };
    // For English, "EN-US" wins by region although its plain "en" has 3, then come the voices with
    // "en" at 2 and at 10. For Portuguese the region likewise puts pt-BR first, with "pt" at 6
    // against 5.
    const struct
    {
        MeetingLanguage language;
        QStringList expected;
    } cases[] = {
        // Region matched without regard to case, before the voices that only speak the language.
        {MeetingLanguage::english,
         {QStringLiteral("gmw/en-US"), QStringLiteral("gmw/en"), QStringLiteral("gmw/en-029")}},
        // Chinese is Mandarin: Cantonese's plain "zh" does not count.
        {MeetingLanguage::chinese, {QStringLiteral("sit/cmn"), QStringLiteral("sit/cmn-Latn-pinyin")}},
        // No "es-es" voice: the language's default by the synthesizer's priority, then the rest.
        {MeetingLanguage::spanish, {QStringLiteral("roa/es"), QStringLiteral("roa/es-419")}},
        {MeetingLanguage::portuguese, {QStringLiteral("roa/pt-BR"), QStringLiteral("roa/pt")}},
        {MeetingLanguage::korean, {QStringLiteral("ko")}},
        {MeetingLanguage::german, {}},
        // Never offered, whatever the synthesizer has.
        {MeetingLanguage::japanese, {}},
    };
    // A language without a matching voice gives an empty list, as for German here, and not a voice
    // of some other language.
    for (const auto &c : cases)
        EXPECT_EQ(ReadAloud::voicesFor(c.language, voices), c.expected) << toString(c.language).toStdString();
}

} // namespace
