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
class SonioxTokenAssembler
{
public:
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
    void splitAtSentenceEnd(QList<SpeakerUtterance> &result);

    QList<SonioxToken> m_finals;
    QList<SonioxToken> m_nonFinal;
};

} // namespace daloro
