/*
 * Decodes the speech service's JSON replies and builds the text messages sent to it. A reply
 * passes through read(), which uses one reader per object and tests it for failure once, after all
 * members were read; decode() is the same without the reason. Members the stream depends on are
 * read strictly and fail the whole reply, while the others go through the lenient readers. Error
 * replies become a SonioxError, whose text is cleaned before it is stored. The start message is
 * assembled from the grant, the language and the session's notes and vocabulary, with limits on
 * the last two.
 */
#include "speech/SonioxProtocol.h"

#include "core/JsonReader.h"
#include "core/OutsideText.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>
#include <QTextBoundaryFinder>

#include <cmath>
#include <limits>

namespace daloro {

namespace {

// A token time, checked before anyone does arithmetic with it.
std::optional<qint64> tokenTime(const QJsonValue &value)
{
    // Both ends of the range are accepted. Even the largest time, scaled by 16 samples per ms, is
    // 1.6e13 and far within 64 bits.
    const auto ms = jsonWholeNumber(value);
    if (!ms || *ms < 0 || *ms > SonioxProtocol::kMaxTokenMs)
        return std::nullopt;
    return ms;
}

// A decimal integer with an optional sign and nothing else, within the 64-bit range.
std::optional<qint64> decimalInteger(const QString &text)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // Catches the empty text and a lone sign.
    if (i == text.size())
        return std::nullopt;
    // toLongLong() would accept white space around the number, so the digits are checked first:
    // "-42" passes, " 42" and "42a" do not.
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < u'0' || text[j] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // With only digits left, this fails just for values beyond 64 bits, such as
    // 9223372036854775808.
    if (!ok)
        return std::nullopt;
    return value;
}

// The readers of the members that are only taken when they make sense: another kind of value reads
// as absent instead of dropping the reply.
Result<std::optional<qint64>, QString> lenientTime(const QJsonValue &value)
{
    return tokenTime(value);
}

// A numeric label becomes text, so 1 and "1" name the same speaker when labels are compared later.
Result<std::optional<QString>, QString> lenientSpeaker(const QJsonValue &value)
{
    if (value.isString())
        return std::optional<QString>(value.toString());
    if (const auto number = jsonWholeNumber(value))
        return std::optional<QString>(QString::number(*number));
    return std::optional<QString>();
}

Result<std::optional<QString>, QString> lenientText(const QJsonValue &value)
{
    if (value.isString())
        return std::optional<QString>(value.toString());
    return std::optional<QString>();
}

// An integer, or its decimal text with an optional sign.
Result<std::optional<qint64>, QString> lenientCode(const QJsonValue &value)
{
    if (value.isString())
        return decimalInteger(value.toString());
    return jsonWholeNumber(value);
}

// Only the text is required. A token without "is_final" counts as revisable.
Result<SonioxToken, QString> decodeToken(const QJsonValue &element, const QString &path)
{
    JsonReader r(element, path);
    SonioxToken token;
    token.text = r.string(QLatin1String("text"));
    token.isFinal = r.optionalBoolean(QLatin1String("is_final")).value_or(false);
    // Two optionals are nested here: the outer one is empty when the member is missing, the inner
    // one when its value was unusable. value_or() folds both into "absent".
    token.speaker = r.optionalValue(QLatin1String("speaker"), lenientSpeaker).value_or(std::nullopt);
    token.startMs = r.optionalValue(QLatin1String("start_ms"), lenientTime).value_or(std::nullopt);
    token.endMs = r.optionalValue(QLatin1String("end_ms"), lenientTime).value_or(std::nullopt);
    if (!r.ok())
        return fail(r.error());
    return token;
}

// Cuts at grapheme boundaries, so a letter with combining accents or a joined emoji is never
// split. "abc" with a limit of 2 gives "ab".
QString trimmedGraphemes(const QString &text, qsizetype maxCharacters)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    qsizetype position = 0;
    while (characters < maxCharacters) {
        const qsizetype next = finder.toNextBoundary();
        // The finder returns -1 once the end is passed, which means the text has fewer characters
        // than the limit and stays whole.
        if (next < 0)
            return text;
        position = next;
        ++characters;
    }
    return text.left(position);
}

} // namespace

SonioxError SonioxError::server(std::optional<qint64> code, QString message)
{
    SonioxError error(Kind::server);
    error.m_code = code;
    // Shown to the user and logged: one plain line of bounded length, whatever the service sent.
    error.m_message = plainOutsideText(message);
    return error;
}

QString SonioxError::message() const
{
    switch (m_kind) {
    case Kind::server:
        // Both values go into one arg() call, so a "%1" inside the service's message is not taken
        // for a place marker.
        if (m_code) {
            //: An error code and the speech service's message, in English
            return QCoreApplication::translate("SonioxError", "Speech recognition stopped (%1: %2).")
                .arg(QString::number(*m_code), m_message);
        }
        //: The speech service's message, in English
        return QCoreApplication::translate("SonioxError", "Speech recognition stopped (%1).").arg(m_message);
    case Kind::stalled:
        return QCoreApplication::translate("SonioxError", "Speech recognition stopped responding.");
    }
    // Only a value outside the enumerators gets here. Without a default case, compilers can warn
    // when a new kind is not handled.
    return {};
}

std::optional<SonioxResponse> SonioxResponse::decode(QByteArrayView json)
{
    auto response = read(json);
    if (!response)
        return std::nullopt;
    return std::move(response).value();
}

Result<SonioxResponse, QString> SonioxResponse::read(QByteArrayView json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("reply: not JSON"));
    // A top-level array is valid JSON but no reply; it is passed on as a null value for the reader
    // to reject.
    JsonReader r(document.isObject() ? QJsonValue(document.object()) : QJsonValue(), QStringLiteral("reply"));
    SonioxResponse response;
    // A missing list stays absent, distinct from an empty one. One token that cannot be decoded
    // fails the whole reply.
    response.tokens = r.optionalRecords(QLatin1String("tokens"), decodeToken);
    response.finished = r.optionalBoolean(QLatin1String("finished"));
    response.errorCode = r.optionalValue(QLatin1String("error_code"), lenientCode).value_or(std::nullopt);
    response.errorType = r.optionalValue(QLatin1String("error_type"), lenientText).value_or(std::nullopt);
    response.errorMessage =
        r.optionalValue(QLatin1String("error_message"), lenientText).value_or(std::nullopt);
    if (!r.ok())
        return fail(r.error());
    return response;
}

SonioxError SonioxResponse::error() const
{
    QString message = errorMessage.value_or(errorType.value_or(QStringLiteral("unknown error")));
    return SonioxError::server(errorCode, std::move(message));
}

namespace SonioxProtocol {

QString configMessage(const QString &apiKey, const QString &model, const QString &languageCode,
                      const QString &languageEnglishName, const QString &notes, const QStringList &vocabulary)
{
    QJsonObject context;
    context.insert(QLatin1String("general"),
                   QJsonArray{QJsonObject{{QLatin1String("key"), QLatin1String("domain")},
                                          {QLatin1String("value"), QLatin1String("Business meeting")}},
                              QJsonObject{{QLatin1String("key"), QLatin1String("language")},
                                          {QLatin1String("value"), languageEnglishName}}});

    QJsonArray terms;
    QSet<QString> seen;
    for (const QString &entry : vocabulary) {
        // Counts the terms kept, not the entries looked at, so blanks and duplicates do not use up
        // the limit.
        if (terms.size() >= kMaxTerms)
            break;
        const QString term = entry.trimmed();
        // Duplicates are found after trimming and with case: "Kyoto" and " Kyoto " give one term,
        // "kyoto" is another.
        if (term.isEmpty() || seen.contains(term))
            continue;
        seen.insert(term);
        terms.append(term);
    }
    if (!terms.isEmpty())
        context.insert(QLatin1String("terms"), terms);

    // Trimmed before the cut, so that leading white space does not count towards the character
    // limit. Blank notes leave the member out.
    const QString trimmedNotes = notes.trimmed();
    if (!trimmedNotes.isEmpty())
        context.insert(QLatin1String("text"), trimmedGraphemes(trimmedNotes, kMaxNotesCharacters));

    // QJsonObject keeps its members sorted by key, which is the order the service is sent.
    const QJsonObject message{
        {QLatin1String("api_key"), apiKey},
        {QLatin1String("audio_format"), QLatin1String("pcm_s16le")},
        {QLatin1String("context"), context},
        {QLatin1String("enable_endpoint_detection"), true},
        {QLatin1String("enable_speaker_diarization"), false},
        {QLatin1String("language_hints"), QJsonArray{languageCode}},
        {QLatin1String("model"), model},
        {QLatin1String("num_channels"), 1},
        {QLatin1String("sample_rate"), 16000},
    };
    // toJson() produces UTF-8, so names and notes in other scripts survive the way back to a
    // QString.
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

// Only maps its arguments; the trimming and the limits are in the overload above and so hold for
// both.
QString configMessage(const SpeechGrant &grant, MeetingLanguage language, const QString &notes,
                      const QStringList &vocabulary)
{
    return configMessage(grant.apiKey, grant.model, toString(language), englishName(language), notes,
                         vocabulary);
}

QString keepaliveMessage()
{
    // A fixed literal with nothing to escape, so it needs no QJsonDocument.
    return QStringLiteral(R"({"type":"keepalive"})");
}

QString endOfAudioMessage()
{
    return QString();
}

} // namespace SonioxProtocol

} // namespace daloro
