/*
 * Checks, without opening a connection, both directions of the speech service's messages: the text
 * sent to it and the replies read back. On the sending side, a fixed grant goes through
 * configMessage, and the JSON is compared as parsed values, as a key order and as raw text. On the
 * reading side, JSON literals go through decode, which yields a response or nothing, and through
 * read, which also says what was wrong. Error replies are followed one step further, to the
 * sentence built from them. The tests share only helpers that keep no changing state, so they can
 * run in any order.
 */
#include "speech/SonioxProtocol.h"

#include "core/OutsideText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace daloro;

namespace {

// The slash and the ü in the key matter: the byte-for-byte check expects both to be written as
// they are, not as escapes. Changing a value here means changing the expected start message too.
SpeechGrant sampleGrant()
{
    SpeechGrant grant;
    grant.streamId = QStringLiteral("st_1");
    grant.apiKey = QStringLiteral("temp-key/ü");
    grant.model = QStringLiteral("stt-rt-preview");
    grant.websocketUrl = QUrl(QStringLiteral("wss://speech.example/ws"));
    grant.leaseSeconds = 3600;
    grant.heartbeatSeconds = 15;
    return grant;
}

// Text that isn't a JSON object comes back as an empty object, so a broken message shows up as a
// failed comparison in the caller, not as a parse error.
QJsonObject parsed(const QString &message)
{
    return QJsonDocument::fromJson(message.toUtf8()).object();
}

// Goes through the whole start message, so the trimming and limits are tested as they reach the
// service. The language is fixed, which keeps "general" present whatever the notes and terms are.
QJsonObject contextOf(const QString &notes, const QStringList &vocabulary)
{
    return parsed(SonioxProtocol::configMessage(sampleGrant(), MeetingLanguage::english, notes, vocabulary))
        .value(QLatin1String("context"))
        .toObject();
}

// The keys of every object in the order they were written.
QStringList keysInOrder(const QString &json)
{
    // Works on the raw text because QJsonObject sorts its keys and would hide the written order. A
    // name counts only when a colon directly follows its closing quote: in "key":"domain", the
    // match is key, not domain. Names with digits or capitals would be missed.
    QStringList keys;
    static const QRegularExpression key(QStringLiteral(R"re("([a-z_]+)":)re"));
    for (auto it = key.globalMatch(json); it.hasNext();)
        keys << it.next().captured(1);
    return keys;
}

} // namespace

TEST(SonioxProtocolTest, TheStartMessageCarriesTheGrantLanguageNotesAndTerms)
{
    const QString message = SonioxProtocol::configMessage(
        sampleGrant(), MeetingLanguage::chinese, QStringLiteral("  Quarterly review\n"),
        {QStringLiteral("Daloro"), QStringLiteral("达洛罗")});

    const QJsonObject expected{
        {"api_key", "temp-key/ü"},
        {"audio_format", "pcm_s16le"},
        {"context",
         QJsonObject{{"general", QJsonArray{QJsonObject{{"key", "domain"}, {"value", "Business meeting"}},
                                            QJsonObject{{"key", "language"}, {"value", "Chinese"}}}},
                     {"terms", QJsonArray{"Daloro", "达洛罗"}},
                     {"text", "Quarterly review"}}},
        {"enable_endpoint_detection", true},
        {"enable_speaker_diarization", false},
        {"language_hints", QJsonArray{"zh"}},
        {"model", "stt-rt-preview"},
        {"num_channels", 1},
        {"sample_rate", 16000},
    };
    // This comparison covers values only; object equality ignores key order, which the next check
    // covers.
    EXPECT_EQ(parsed(message), expected);
    EXPECT_EQ(keysInOrder(message),
              (QStringList{"api_key", "audio_format", "context", "general", "key", "value", "key", "value",
                           "terms", "text", "enable_endpoint_detection", "enable_speaker_diarization",
                           "language_hints", "model", "num_channels", "sample_rate"}));
    // Compact, byte for byte.
    EXPECT_EQ(
        message,
        QStringLiteral(
            R"({"api_key":"temp-key/ü","audio_format":"pcm_s16le","context":{"general":[{"key":"domain",)"
            R"("value":"Business meeting"},{"key":"language","value":"Chinese"}],"terms":["Daloro","达洛罗"],)"
            R"("text":"Quarterly review"},"enable_endpoint_detection":true,"enable_speaker_diarization":false,)"
            R"("language_hints":["zh"],"model":"stt-rt-preview","num_channels":1,"sample_rate":16000})"));
}

TEST(SonioxProtocolTest, NotesAndTermsAreTrimmedDeduplicatedAndLeftOutWhenBlank)
{
    // Blank notes and no terms leave only "general".
    for (const QString &blank : {QString(), QStringLiteral(" \n\t \r\n")}) {
        const QJsonObject context = contextOf(blank, {QStringLiteral("  "), QString()});
        // The exact key list proves that "terms" and "text" are left out altogether, not sent as
        // an empty array or string.
        EXPECT_EQ(context.keys(), QStringList{QStringLiteral("general")});
    }

    // Trimmed, blank ones dropped, exact duplicates dropped (case counts).
    const QJsonObject context =
        contextOf(QString(), {QStringLiteral(" Kubernetes "), QStringLiteral("Kubernetes"),
                              QStringLiteral("kubernetes"), QString(), QStringLiteral("  ")});
    // Trimming has to come before the duplicate check: " Kubernetes " becomes "Kubernetes", so the
    // second entry is a repeat, while "kubernetes" differs in case and stays.
    EXPECT_EQ(context.value(QLatin1String("terms")).toArray(), (QJsonArray{"Kubernetes", "kubernetes"}));
    EXPECT_FALSE(context.contains(QLatin1String("text")));

    QStringList many;
    for (int i = 0; i < 450; ++i)
        many << QStringLiteral("term %1").arg(i);
    // Of 450 distinct terms the first 200 survive in the order given, 0 to 199, so a caller's
    // earlier terms take priority.
    const QJsonArray terms = contextOf(QString(), many).value(QLatin1String("terms")).toArray();
    ASSERT_EQ(terms.size(), 200);
    EXPECT_EQ(terms.first().toString(), QStringLiteral("term 0"));
    EXPECT_EQ(terms.last().toString(), QStringLiteral("term 199"));

    // Duplicates and blanks do not use up the 200 places.
    QStringList padded{QStringLiteral("x"), QStringLiteral("x"), QStringLiteral(" ")};
    padded += many;
    // Cleaning must come before the limit. Cutting first would keep x, x, the blank and term 0 to
    // term 196, which shrink to 198 once the repeat and the blank go.
    EXPECT_EQ(contextOf(QString(), padded).value(QLatin1String("terms")).toArray().size(), 200);
}

TEST(SonioxProtocolTest, NotesAreCutAtWholeCharacters)
{
    struct Case
    {
        const char *name;
        QString notes;
        QString expected;
    };
    // One letter short of the 4000 limit, so whatever is appended next starts exactly at the last
    // place.
    const QString a3999(3999, u'a');
    // One visible character in two UTF-16 units. With the 3999 letters the expected text is 4001
    // units long, so a plain cut at 4000 units would lose the accent.
    const QString combining = QStringLiteral("e\u0301");
    // Three emoji of two units each and two joiners make eight units shown as one character. The
    // expected text is 4007 units long, and a cut at 4000 would leave half a surrogate pair.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // In the second case the order shows: cutting before trimming would spend two places on the
    // spaces and leave 3998 letters.
    const std::vector<Case> cases = {
        {"5000 letters", QString(5000, u'b'), QString(4000, u'b')},
        {"trimmed before the cut", QStringLiteral("  ") + QString(4001, u'c'), QString(4000, u'c')},
        {"combining mark at the limit", a3999 + combining + QStringLiteral("zz"), a3999 + combining},
        {"emoji sequence at the limit", a3999 + family + QStringLiteral("zz"), a3999 + family},
        {"exactly 4000 with trailing space", QString(4000, u'd') + QStringLiteral(" "), QString(4000, u'd')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(contextOf(c.notes, {}).value(QLatin1String("text")).toString(), c.expected);
    }
}

TEST(SonioxProtocolTest, TheKeepaliveAndEndOfAudioFramesAreFixed)
{
    EXPECT_EQ(SonioxProtocol::keepaliveMessage(), QStringLiteral(R"({"type":"keepalive"})"));
    EXPECT_EQ(SonioxProtocol::keepaliveMessage().size(), 20);
    EXPECT_TRUE(SonioxProtocol::endOfAudioMessage().isEmpty());
}

// Two levels of strictness apply. A mistyped speaker, time or error field just becomes absent,
// whereas a wrong type for the token list, a token, its text, "is_final" or "finished" rejects
// everything, including good tokens beside it. A null list or flag counts as absent.
TEST(SonioxProtocolTest, RepliesDecodeLenientlyButAMistypedTokenDropsTheWholeReply)
{
    const auto token = [](QString text, bool isFinal, std::optional<QString> speaker = {},
                          std::optional<qint64> start = {}, std::optional<qint64> end = {}) {
        return SonioxToken{std::move(text), isFinal, std::move(speaker), start, end};
    };
    struct Case
    {
        const char *json;
        // Nothing here means the reply is dropped; an empty SonioxResponse means it was accepted
        // but held nothing usable. An empty token list is distinct from an absent one.
        std::optional<SonioxResponse> expected;
    };
    const std::vector<Case> cases = {
        {R"({"tokens":[{"text":" Hi","is_final":true,"speaker":"1","start_ms":10,"end_ms":250}],"finished":false})",
         SonioxResponse{QList{token(" Hi", true, "1", 10, 250)}, false, {}, {}, {}}},
        {R"({"tokens":null,"finished":null,"other":{"x":1}})", SonioxResponse{}},
        {R"({"tokens":[],"finished":true})", SonioxResponse{QList<SonioxToken>{}, true, {}, {}, {}}},
        // A token without "is_final" is not final; unknown keys are ignored.
        {R"({"tokens":[{"text":"a","confidence":0.9}]})",
         SonioxResponse{QList{token("a", false)}, {}, {}, {}, {}}},
        // Speakers: a string as is, an integer as its decimal text, anything else absent.
        {R"({"tokens":[{"text":"a","speaker":2},{"text":"b","speaker":true},{"text":"c","speaker":2.5}]})",
         SonioxResponse{QList{token("a", false, "2"), token("b", false), token("c", false)}, {}, {}, {}, {}}},
        // Times: whole numbers in range only; anything else is absent, never a reason to drop.
        {R"({"tokens":[{"text":"a","start_ms":-5,"end_ms":"100"},{"text":"b","start_ms":1.5,"end_ms":9223372036854775807},{"text":"c","start_ms":0,"end_ms":1e300}]})",
         SonioxResponse{
             QList{token("a", false), token("b", false), token("c", false, {}, 0)}, {}, {}, {}, {}}},
        // Error codes: integers, or decimal strings with an optional sign.
        {R"({"error_code":"503","error_message":"busy"})", SonioxResponse{{}, {}, 503, {}, "busy"}},
        {R"({"error_code":"+7","error_type":"t"})", SonioxResponse{{}, {}, 7, "t", {}}},
        {R"({"error_code":-3})", SonioxResponse{{}, {}, -3, {}, {}}},
        {R"({"error_code":"12a","error_type":5,"error_message":[]})", SonioxResponse{}},
        {R"({"error_code":"99999999999999999999"})", SonioxResponse{}},
        {R"({"error_code":" 1"})", SonioxResponse{}},
        {R"({"error_code":"-"})", SonioxResponse{}},
        {R"({"error_code":true})", SonioxResponse{}},
        // Dropped whole.
        {R"({"tokens":[{"is_final":true}],"finished":true})", std::nullopt},
        {R"({"tokens":[{"text":5}]})", std::nullopt},
        {R"({"tokens":[{"text":"a","is_final":"true"}]})", std::nullopt},
        {R"({"tokens":[{"text":"a"},7]})", std::nullopt},
        {R"({"tokens":{"text":"a"}})", std::nullopt},
        {R"({"finished":"yes"})", std::nullopt},
        {R"([{"text":"a"}])", std::nullopt},
        {R"({"tokens":[)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(SonioxResponse::decode(QByteArrayView(c.json, qsizetype(strlen(c.json)))), c.expected);
    }
}

// Paths count tokens from zero, so a fault in the second token is reported at [1]. Valid JSON of
// the wrong kind and text that doesn't parse get different reasons.
TEST(SonioxProtocolTest, ADroppedReplyNamesTheKeyPath)
{
    const std::pair<const char *, const char *> cases[] = {
        {R"({"tokens":[{"text":"a"},{"is_final":true}]})", "reply.tokens[1].text: missing"},
        {R"({"tokens":[{"text":"a","is_final":"true"}]})", "reply.tokens[0].is_final: expected a Boolean"},
        {R"({"finished":"yes"})", "reply.finished: expected a Boolean"},
        {"[]", "reply: expected an object"},
        {"{", "reply: not JSON"},
    };
    for (const auto &[json, error] : cases) {
        const auto response = SonioxResponse::read(QByteArray(json));
        ASSERT_FALSE(response.ok()) << json;
        EXPECT_EQ(response.error(), QString::fromLatin1(error)) << json;
    }
}

// Either a code or a message makes an error reply. The detail is the message, else the type, else
// "unknown error", and the code is put in front only when there is one.
TEST(SonioxProtocolTest, AnErrorCodeMakesAnErrorReplyWhoseTextIsOnePlainBoundedLine)
{
    struct Case
    {
        std::string json;
        bool isError;
        QString message;
    };
    // In the long case "bad line " takes 9 characters and the ellipsis 1, which leaves the limit
    // minus 10 for the x's. The text has 409 characters before the cut, so raising the limit that
    // far would need more x's. The "%1 %2" case checks that placeholders in the service's text are
    // not filled in.
    const std::vector<Case> cases = {
        {R"({"error_code":"503","error_message":"busy"})", true, "Speech recognition stopped (503: busy)."},
        // The service's text becomes one plain line of bounded length: a line break or a direction
        // override would forge a line of the log, megabytes would fill it.
        {R"({"error_code":1,"error_message":"bad\nline\u202e\t)" + std::string(400, 'x') + R"("})", true,
         QStringLiteral("Speech recognition stopped (1: bad line %1\u2026).")
             .arg(QString(kMaxOutsideTextLength - 10, u'x'))},
        {R"({"error_code":400})", true, "Speech recognition stopped (400: unknown error)."},
        {R"({"error_code":400,"error_type":"bad_request"})", true,
         "Speech recognition stopped (400: bad_request)."},
        {R"({"error_message":"gone %1 %2"})", true, "Speech recognition stopped (gone %1 %2)."},
        // A type alone does not make an error reply.
        {R"({"error_type":"warning","tokens":[{"text":"a"}]})", false, {}},
    };
    for (const Case &c : cases) {
        // Shortened so that a failure doesn't print the 400 x's.
        SCOPED_TRACE(c.json.substr(0, 60));
        const auto response = SonioxResponse::decode(QByteArray::fromStdString(c.json));
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->isError(), c.isError);
        if (c.isError) {
            EXPECT_EQ(response->error().message(), c.message);
        }
    }
    EXPECT_EQ(SonioxError::stalled().message(), QStringLiteral("Speech recognition stopped responding."));
    EXPECT_EQ(SonioxError::server(503, QStringLiteral("busy")),
              SonioxError::server(503, QStringLiteral("busy")));
    // The code takes part in equality: the same text without a code is a different error.
    EXPECT_NE(SonioxError::server(503, QStringLiteral("busy")),
              SonioxError::server({}, QStringLiteral("busy")));
}
