/*
 * Drives the speech emulator end to end over a real WebSocket session, and checks its voice script
 * parser on its own. The stream tests share a path: sign a token, put it in a JSON start message,
 * open a session on the emulator's URL, send synthetic PCM in 100 ms pieces, then wait for replies
 * to arrive through the session's signal. Assertions cover both ends, the replies the client
 * collected and the connections and frames the emulator recorded. The emulator must be listening
 * before a session is built, because the session takes its URL.
 */
#include "speech/SpeechEmulator.h"
#include "common/Jwt.h"
#include "core/Clock.h"
#include "speech/WebSocketSession.h"
#include "support/Wait.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;
using daloro::emu::SpeechEmulator;

namespace daloro {
namespace {

// The audio settings here must match what tone() produces: 16-bit samples, one channel, 16000 per
// second. If one changes without the other, the millisecond times expected in the tests no longer
// hold.
QString startWithKey(const QByteArray &key)
{
    const QJsonObject start{{QStringLiteral("api_key"), QString::fromLatin1(key)},
                            {QStringLiteral("audio_format"), QStringLiteral("pcm_s16le")},
                            {QStringLiteral("model"), QStringLiteral("stt-rt-preview")},
                            {QStringLiteral("num_channels"), 1},
                            {QStringLiteral("sample_rate"), 16000}};
    return QString::fromUtf8(QJsonDocument(start).toJson(QJsonDocument::Compact));
}

// The expiry is relative to now in seconds, so a negative expiresIn signs a token that has already
// run out. The stream id is fixed at "s-1", which the handshake test expects to find on the
// accepted connection.
QByteArray speechKey(const QByteArray &secret, qint64 expiresIn = 600,
                     const QString &kind = QStringLiteral("speech"))
{
    return emu::signJwt({{QStringLiteral("kind"), kind},
                         {QStringLiteral("stream_id"), QStringLiteral("s-1")},
                         {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + expiresIn}},
                        secret);
}

// One frame is 100 ms: 1600 samples of two bytes, 3200 bytes in all. An amplitude of 0 gives
// silence of the same length, so quiet and voice can be joined with + to build a timeline.
// Amplitude must stay within the qint16 range.
QByteArray tone(int frames, double amplitude)
{
    // The buffer can start uninitialized because the loop below writes all frames * 1600 samples.
    QByteArray bytes(frames * 3200, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(bytes.data());
    for (int i = 0; i < frames * 1600; ++i)
        s[i] = qint16(amplitude * std::sin(2 * M_PI * 220.0 * i / 16000.0));
    return bytes;
}

// GoogleTest builds a new fixture for each test, so connection indexes start from 0 and scripted
// replies or handshakes do not leak between tests.
class SpeechEmulatorTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no session is tried against an
    // emulator that is not listening.
    void SetUp() override { ASSERT_TRUE(speech.listen(0)); }

    SystemClock clock;
    SpeechEmulator speech;
};

TEST_F(SpeechEmulatorTest, RefusesAStreamWhoseKeyItDidNotIssue)
{
    struct Case
    {
        const char *name;
        QByteArray key;
    };
    // The first three keys are well-formed tokens that each break one condition: signature,
    // expiry, kind. The last cannot be parsed as a token at all.
    const Case cases[] = {
        {"other secret", speechKey("another-secret")},
        {"expired", speechKey(emu::kDefaultJwtSecret, -60)},
        {"not a speech key", speechKey(emu::kDefaultJwtSecret, 600, QStringLiteral("access"))},
        {"not a token", "sk-plain-text"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketSession session(speech.url(), startWithKey(c.key), clock);
        QList<QByteArray> replies;
        QObject::connect(&session, &WebSocketSession::messageReceived, &session,
                         [&](const QByteArray &bytes) { replies.append(bytes); });
        // The spy is attached before open() so that a close arriving early is still counted.
        QSignalSpy closed(&session, &WebSocketSession::closed);
        // Opening succeeds even with a bad key, since the key travels in the start message and not
        // in the upgrade. The refusal comes afterwards as a 401 message followed by the close.
        ASSERT_TRUE(test::runTask(session.open()).value().ok());
        ASSERT_TRUE(test::waitUntil([&] { return closed.count() == 1; }));
        // Checked only after the close, so the count is final: one error and nothing else.
        ASSERT_EQ(replies.size(), 1);
        EXPECT_EQ(QJsonDocument::fromJson(replies[0]).object().value(QStringLiteral("error_code")).toInt(),
                  401);
    }
    // The signed keys in the table all carry "s-1", so an empty id shows that no claim was taken
    // from a refused token.
    for (const auto &connection : speech.connections())
        EXPECT_TRUE(connection.streamId.isEmpty());
}

TEST_F(SpeechEmulatorTest, AHandshakeScriptedLateIsStillUpgradedWhole)
{
    // The front reads the request head to pick the script, then hands the connection on: what it
    // read must still reach the WebSocket server, and the stream must work.
    speech.scriptHandshakes(emu::Behaviour::delayed(20ms));
    WebSocketSession session(speech.url(), startWithKey(speechKey(emu::kDefaultJwtSecret)), clock);
    ASSERT_TRUE(test::runTask(session.open()).value().ok());
    ASSERT_TRUE(test::runTask(session.sendAudio(tone(1, 0))));
    ASSERT_TRUE(
        test::waitUntil([&] { return speech.frames(0, SpeechEmulator::FrameKind::audio).size() == 1; }));
    ASSERT_EQ(speech.connections().size(), 1U);
    EXPECT_EQ(speech.connections()[0].streamId, QStringLiteral("s-1"));
    EXPECT_EQ(speech.connections()[0].path, QStringLiteral("/transcribe-websocket"));
    EXPECT_EQ(speech.refusedHandshakes(), 0);
}

TEST_F(SpeechEmulatorTest, AnswersEveryStretchOfVoiceWithItsTextAndTimes)
{
    speech.setVoiceReplies(QStringLiteral("Hello from the emulator."));
    // The test reads replies.first() as the partial and replies.last() as the final, so no other
    // kind of reply may come between them.
    speech.setAcknowledgeEvery(0);
    WebSocketSession session(speech.url(), startWithKey(speechKey(emu::kDefaultJwtSecret)), clock);
    QList<QJsonObject> replies;
    QObject::connect(&session, &WebSocketSession::messageReceived, &session, [&](const QByteArray &bytes) {
        replies.append(QJsonDocument::fromJson(bytes).object());
    });
    ASSERT_TRUE(test::runTask(session.open()).value().ok());

    // 0.5 s quiet, 1.5 s voice, 1 s quiet: one line from 500 to 2000 ms.
    QByteArray audio = tone(5, 0) + tone(15, 8000) + tone(10, 0);
    // Sends one frame per message: 5 + 15 + 10 frames make the 30 audio messages counted at the
    // end.
    for (qsizetype at = 0; at < audio.size(); at += 3200)
        ASSERT_TRUE(test::runTask(session.sendAudio(audio.mid(at, 3200))));
    // Two tokens mark the final reply, the text and then "<end>". The emptiness check comes first
    // because last() needs a non-empty list.
    ASSERT_TRUE(test::waitUntil([&] {
        return !replies.isEmpty() && replies.last().value(QStringLiteral("tokens")).toArray().size() == 2;
    }));
    const auto partial = replies.first().value(QStringLiteral("tokens")).toArray()[0].toObject();
    EXPECT_FALSE(partial.value(QStringLiteral("is_final")).toBool());
    const auto final = replies.last().value(QStringLiteral("tokens")).toArray();
    EXPECT_EQ(final[0].toObject().value(QStringLiteral("text")).toString(),
              QStringLiteral("Hello from the emulator."));
    EXPECT_TRUE(final[0].toObject().value(QStringLiteral("is_final")).toBool());
    EXPECT_EQ(final[0].toObject().value(QStringLiteral("start_ms")).toInt(), 500);
    EXPECT_EQ(final[0].toObject().value(QStringLiteral("end_ms")).toInt(), 2000);
    EXPECT_EQ(final[1].toObject().value(QStringLiteral("text")).toString(), QStringLiteral("<end>"));

    // The end of audio is answered with the finished reply.
    ASSERT_TRUE(test::runTask(session.send(QString())));
    ASSERT_TRUE(test::waitUntil([&] { return replies.last().value(QStringLiteral("finished")).toBool(); }));
    EXPECT_EQ(speech.frames(0, SpeechEmulator::FrameKind::audio).size(), 30u);
    // The end message is recorded under its own kind, which keeps the audio count at exactly 30.
    EXPECT_EQ(speech.frames(0, SpeechEmulator::FrameKind::end).size(), 1u);
}

TEST(SpeechEmulatorScript, ReadsOneLinePerUtteranceWithOptionalLabels)
{
    using Line = SpeechEmulator::VoiceLine;
    struct Case
    {
        const char *name;
        QByteArray text;
        QList<Line> lines;
        bool refused = false;
    };
    // The first case covers the accepted forms together: CRLF endings, trimmed text and labels,
    // and a bracket that counts as a label only at the start of a line, so "Hi [there]" keeps its
    // own. A refused script yields no lines at all, even when an earlier line such as "ok" was
    // good.
    const Case cases[] = {
        {"lines, labels, comments and blank lines",
         "# a comment\n\n[1] おはようございます。\r\n  Plain line  \n[ Speaker 2 ]Hi [there]\n#[3] skipped\n",
         {Line{QStringLiteral("おはようございます。"), QStringLiteral("1")},
          Line{QStringLiteral("Plain line"), std::nullopt},
          Line{QStringLiteral("Hi [there]"), QStringLiteral("Speaker 2")}}},
        {"no final line break", "one", {Line{QStringLiteral("one"), std::nullopt}}},
        {"only comments", "# nothing\n\n", {}, true},
        {"empty", "", {}, true},
        {"a label never closed", "[1 hello\n", {}, true},
        {"an empty label", "[] hello\n", {}, true},
        {"a label without text", "ok\n[2]\n", {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = SpeechEmulator::parseVoiceScript(c.text);
        EXPECT_EQ(parsed.lines, c.lines);
        EXPECT_EQ(!parsed.error.isEmpty(), c.refused) << parsed.error.toStdString();
    }
    // Errors say where.
    EXPECT_TRUE(SpeechEmulator::parseVoiceScript("ok\n\n[2]\n").error.startsWith(QStringLiteral("line 3:")));
}

TEST_F(SpeechEmulatorTest, UtterancesTakeTheScriptsLinesInTurnAcrossConnectionsAndLoop)
{
    speech.setVoiceScript({{QStringLiteral("First."), QStringLiteral("1")},
                           {QStringLiteral("Second."), std::nullopt},
                           {QStringLiteral("Third."), QStringLiteral("2")}});
    speech.setAcknowledgeEvery(0);
    // The final lines each connection hears, as "speaker: text" ("-" without a label), and whether
    // the partial before each final said the same.
    const auto listen = [&](int utterances) {
        // Each call opens a new connection while the emulator stays the same, so a script position
        // carried from one call to the next must live in the emulator.
        WebSocketSession session(speech.url(), startWithKey(speechKey(emu::kDefaultJwtSecret)), clock);
        QStringList finals;
        QStringList partials;
        QObject::connect(
            &session, &WebSocketSession::messageReceived, &session, [&](const QByteArray &bytes) {
                const auto tokens =
                    QJsonDocument::fromJson(bytes).object().value(QStringLiteral("tokens")).toArray();
                if (tokens.isEmpty())
                    return;
                // Only the first token matters here; in a final reply the second is the "<end>"
                // marker. A token without a speaker falls back to "-".
                const QJsonObject first = tokens[0].toObject();
                const QString said = first.value(QStringLiteral("speaker")).toString(QStringLiteral("-")) +
                                     QStringLiteral(": ") + first.value(QStringLiteral("text")).toString();
                (first.value(QStringLiteral("is_final")).toBool() ? finals : partials).append(said);
            });
        // EXPECT is used inside this lambda because ASSERT returns without a value, which does not
        // fit a lambda returning a list.
        EXPECT_TRUE(test::runTask(session.open()).value().ok());
        // Each utterance: 1 s of voice, then 1 s of quiet that ends it.
        QByteArray audio;
        for (int i = 0; i < utterances; ++i)
            audio += tone(10, 8000) + tone(10, 0);
        for (qsizetype at = 0; at < audio.size(); at += 3200)
            EXPECT_TRUE(test::runTask(session.sendAudio(audio.mid(at, 3200))));
        EXPECT_TRUE(test::waitUntil([&] { return finals.size() == utterances; }));
        // Equal lists require exactly one partial per utterance, with the same label and text as
        // its final and in the same order.
        EXPECT_EQ(partials, finals);
        session.close();
        return finals;
    };
    EXPECT_EQ(listen(2), (QStringList{QStringLiteral("1: First."), QStringLiteral("-: Second.")}));
    EXPECT_EQ(listen(3), (QStringList{QStringLiteral("2: Third."), QStringLiteral("1: First."),
                                      QStringLiteral("-: Second.")}));
}

} // namespace
} // namespace daloro
