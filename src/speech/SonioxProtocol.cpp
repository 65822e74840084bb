#include "speech/SonioxProtocol.h"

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

// The value of a JSON number when it is a whole number within the 64-bit range.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger() gives its default for anything that is not an integral value in range, so two
    // different defaults tell a real value from a refusal.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b)
        return std::nullopt;
    return a;
}

// A token time, checked before anyone does arithmetic with it.
std::optional<qint64> tokenTime(const QJsonValue &value)
{
    const auto ms = wholeNumber(value);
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
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < u'0' || text[j] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

bool isNullOrAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

std::optional<SonioxToken> decodeToken(const QJsonValue &element)
{
    if (!element.isObject())
        return std::nullopt;
    const QJsonObject object = element.toObject();
    SonioxToken token;

    const QJsonValue text = object.value(QLatin1String("text"));
    if (!text.isString())
        return std::nullopt;
    token.text = text.toString();

    const QJsonValue isFinal = object.value(QLatin1String("is_final"));
    if (!isNullOrAbsent(isFinal)) {
        if (!isFinal.isBool())
            return std::nullopt;
        token.isFinal = isFinal.toBool();
    }

    const QJsonValue speaker = object.value(QLatin1String("speaker"));
    if (speaker.isString())
        token.speaker = speaker.toString();
    else if (const auto number = wholeNumber(speaker))
        token.speaker = QString::number(*number);

    token.startMs = tokenTime(object.value(QLatin1String("start_ms")));
    token.endMs = tokenTime(object.value(QLatin1String("end_ms")));
    return token;
}

QString trimmedGraphemes(const QString &text, qsizetype maxCharacters)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    qsizetype position = 0;
    while (characters < maxCharacters) {
        const qsizetype next = finder.toNextBoundary();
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
    return {};
}

std::optional<SonioxResponse> SonioxResponse::decode(QByteArrayView json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    SonioxResponse response;

    const QJsonValue tokens = object.value(QLatin1String("tokens"));
    if (!isNullOrAbsent(tokens)) {
        if (!tokens.isArray())
            return std::nullopt;
        const QJsonArray array = tokens.toArray();
        QList<SonioxToken> decoded;
        decoded.reserve(array.size());
        for (const QJsonValue &element : array) {
            auto token = decodeToken(element);
            if (!token)
                return std::nullopt;
            decoded.append(std::move(*token));
        }
        response.tokens = std::move(decoded);
    }

    const QJsonValue finished = object.value(QLatin1String("finished"));
    if (!isNullOrAbsent(finished)) {
        if (!finished.isBool())
            return std::nullopt;
        response.finished = finished.toBool();
    }

    const QJsonValue code = object.value(QLatin1String("error_code"));
    if (code.isString())
        response.errorCode = decimalInteger(code.toString());
    else
        response.errorCode = wholeNumber(code);

    const QJsonValue type = object.value(QLatin1String("error_type"));
    if (type.isString())
        response.errorType = type.toString();
    const QJsonValue message = object.value(QLatin1String("error_message"));
    if (message.isString())
        response.errorMessage = message.toString();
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
        if (terms.size() >= kMaxTerms)
            break;
        const QString term = entry.trimmed();
        if (term.isEmpty() || seen.contains(term))
            continue;
        seen.insert(term);
        terms.append(term);
    }
    if (!terms.isEmpty())
        context.insert(QLatin1String("terms"), terms);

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
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

QString configMessage(const SpeechGrant &grant, MeetingLanguage language, const QString &notes,
                      const QStringList &vocabulary)
{
    return configMessage(grant.apiKey, grant.model, toString(language), englishName(language), notes,
                         vocabulary);
}

QString keepaliveMessage()
{
    return QStringLiteral(R"({"type":"keepalive"})");
}

QString endOfAudioMessage()
{
    return QString();
}

} // namespace SonioxProtocol

} // namespace daloro
