#pragma once

#include "backend/SpeechGrant.h"
#include "core/MeetingLanguage.h"
#include "core/Result.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace daloro {

// One recognised piece of text as the speech service sends it, spaces included, or an end marker
// in angle brackets ("<end>").
struct SonioxToken
{
    QString text;
    // The service will not revise this token any more.
    bool isFinal = false;
    std::optional<QString> speaker;
    // Times from the start of the stream, in milliseconds. Only values in [0, kMaxTokenMs] are
    // kept, so that callers may scale them to sample indices without overflow.
    std::optional<qint64> startMs;
    std::optional<qint64> endMs;

    bool operator==(const SonioxToken &) const = default;
};

// Why the speech service stopped a stream.
class SonioxError
{
public:
    enum class Kind { server, stalled };

    // The service sent an error reply: its code when it gave one, and its message.
    static SonioxError server(std::optional<qint64> code, QString message);
    // The service stopped answering.
    static SonioxError stalled() { return SonioxError(Kind::stalled); }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] std::optional<qint64> code() const { return m_code; }
    [[nodiscard]] const QString &serviceMessage() const { return m_message; }

    // The user's sentence, in the interface language (the service's message stays English).
    [[nodiscard]] QString message() const;

    bool operator==(const SonioxError &) const = default;

private:
    explicit SonioxError(Kind kind)
        : m_kind(kind)
    {}

    Kind m_kind;
    std::optional<qint64> m_code;
    QString m_message;
};

// One reply of the speech service.
struct SonioxResponse
{
    std::optional<QList<SonioxToken>> tokens;
    std::optional<bool> finished;
    std::optional<qint64> errorCode;
    std::optional<QString> errorType;
    std::optional<QString> errorMessage;

    // Decodes the JSON bytes of one incoming message (text as UTF-8, binary as is). Nothing when
    // the message must be dropped: not a JSON object, or "tokens", "finished", a token's "text"
    // or "is_final" of the wrong type. Wrong types elsewhere only leave that field absent.
    [[nodiscard]] static std::optional<SonioxResponse> decode(QByteArrayView json);
    // The same, a failure naming the key path that was wrong ("reply.tokens[2].text: missing").
    [[nodiscard]] static Result<SonioxResponse, QString> read(QByteArrayView json);

    // An error reply ends the stream; its tokens are not looked at.
    [[nodiscard]] bool isError() const { return errorCode.has_value() || errorMessage.has_value(); }
    // The error of an error reply: the message, else the type, else "unknown error".
    [[nodiscard]] SonioxError error() const;

    bool operator==(const SonioxResponse &) const = default;
};

// What travels over the speech service's socket besides the audio frames.
namespace SonioxProtocol {

// The largest token time accepted from the service (about 31 years); larger or negative times
// are treated as absent.
inline constexpr qint64 kMaxTokenMs = 1'000'000'000'000;
// Meeting notes are cut to this many user-perceived characters.
inline constexpr qsizetype kMaxNotesCharacters = 4000;
// At most this many vocabulary terms are sent.
inline constexpr qsizetype kMaxTerms = 200;

// The start message of a connection, as compact JSON with its members in key order. The key and
// model come from the connection's grant; the language as its two-letter code ("ja") and English
// name ("Japanese"); notes and vocabulary as the session fixed them.
[[nodiscard]] QString configMessage(const QString &apiKey, const QString &model, const QString &languageCode,
                                    const QString &languageEnglishName, const QString &notes,
                                    const QStringList &vocabulary);

// The same from the connection's grant and the meeting language.
[[nodiscard]] QString configMessage(const SpeechGrant &grant, MeetingLanguage language, const QString &notes,
                                    const QStringList &vocabulary);

// The text frame sent when no audio went out for a while.
[[nodiscard]] QString keepaliveMessage();
// The text frame that ends the audio of a stream: the empty string.
[[nodiscard]] QString endOfAudioMessage();

} // namespace SonioxProtocol

} // namespace daloro
