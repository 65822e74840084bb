#pragma once

#include "speech/SonioxProtocol.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace daloro {

// A finished stretch of recognised speech, before its voice is labelled.
struct SpeakerUtterance
{
    // Token texts joined and trimmed; never empty.
    QString text;
    // The speaker of the first token that has one.
    std::optional<QString> speaker;
    // The start of the first token that has one; the end of the last token that has one.
    std::optional<qint64> startMs;
    std::optional<qint64> endMs;

    bool operator==(const SpeakerUtterance &) const = default;
};

// Turns the service's token stream into finished utterances, cut at end markers, speaker changes
// and sentence ends, and the live text of everything not yet cut. A plain value, main thread.
//
// Each reply costs time in proportion to its own tokens, not to what is pending: sentence ends are
// looked for from the last pending token on, and the pending text is kept joined as it grows. A
// service that never ends a sentence cannot grow a line without bound: pending finals are cut into
// an utterance once their text passes kMaxPendingLength.
class SonioxTokenAssembler
{
public:
    // UTF-16 units of pending final text beyond which the pending finals are cut into a line.
    static constexpr qsizetype kMaxPendingLength = 2000;

    // Takes the (non-empty) tokens of one reply; returns the utterances they finish, in order.
    [[nodiscard]] QList<SpeakerUtterance> ingest(const QList<SonioxToken> &tokens);

    // The live text (pending finals, then the latest non-finals, joined, not trimmed) and the
    // speaker of the last of those tokens that has one.
    [[nodiscard]] std::pair<QString, std::optional<QString>> liveText() const;

    // Turns everything pending, revisable text included, into one last utterance and empties
    // the assembler. Used when a stream finishes or is about to be replaced.
    [[nodiscard]] std::optional<SpeakerUtterance> flush();

    [[nodiscard]] bool isEmpty() const { return m_finals.isEmpty() && m_nonFinal.isEmpty(); }
    [[nodiscard]] const QList<SonioxToken> &finals() const { return m_finals; }
    [[nodiscard]] const QList<SonioxToken> &nonFinal() const { return m_nonFinal; }

    // The utterance of some tokens; nothing when their joined, trimmed text is empty.
    [[nodiscard]] static std::optional<SpeakerUtterance> utterance(const QList<SonioxToken> &tokens);
    // The index of the last token after which the text so far ends a sentence.
    [[nodiscard]] static std::optional<qsizetype> lastSentenceBoundary(const QList<SonioxToken> &tokens);

private:
    // Where a search for sentence ends stands: the state after the first `tokens` tokens, whose
    // texts are `length` long. The last token is never part of it: whether a sentence ends after
    // it may depend on the token that follows.
    struct Scan
    {
        qsizetype tokens = 0;
        qsizetype length = 0;
        // The joined text of those tokens trimmed of spaces and tabs is [firstKept, lastKept].
        qsizetype firstKept = -1;
        qsizetype lastKept = -1;
    };

    // Looks at tokens[scan.tokens, end), whose joined text with that of the tokens before is
    // `text`, and gives the last token after which a sentence ends; advances `scan`.
    static std::optional<qsizetype> scanBoundaries(const QList<SonioxToken> &tokens, QStringView text,
                                                   Scan &scan);
    void append(const SonioxToken &token);
    void cutAll(QList<SpeakerUtterance> &result);
    void splitAtSentenceEnd(QList<SpeakerUtterance> &result);

    QList<SonioxToken> m_finals;
    QList<SonioxToken> m_nonFinal;
    // The texts of m_finals joined, and the speaker of the last of them that has one.
    QString m_finalsText;
    std::optional<QString> m_finalsSpeaker;
    // The first speaker of the pending finals (all that carry one share it).
    std::optional<QString> m_pendingSpeaker;
    // How far the pending finals have been looked at for a sentence end (none was found).
    Scan m_scan;
};

} // namespace daloro
