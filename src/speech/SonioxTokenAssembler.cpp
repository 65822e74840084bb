#include "speech/SonioxTokenAssembler.h"

#include "core/SentenceSplitter.h"

namespace daloro {

namespace {

bool isEndMarker(const QString &text)
{
    return text.startsWith(u'<') && text.endsWith(u'>');
}

// White space that is no line break: the tab and every space separator (no-break, thin,
// ideographic, ...). Such characters are single UTF-16 units.
bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

void SonioxTokenAssembler::append(const SonioxToken &token)
{
    if (!m_pendingSpeaker && token.speaker)
        m_pendingSpeaker = token.speaker;
    if (token.speaker)
        m_finalsSpeaker = token.speaker;
    m_finalsText += token.text;
    m_finals.append(token);
}

void SonioxTokenAssembler::cutAll(QList<SpeakerUtterance> &result)
{
    if (auto finished = utterance(m_finals))
        result.append(std::move(*finished));
    m_finals.clear();
    m_finalsText.clear();
    m_finalsSpeaker.reset();
    m_pendingSpeaker.reset();
    m_scan = {};
}

QList<SpeakerUtterance> SonioxTokenAssembler::ingest(const QList<SonioxToken> &tokens)
{
    QList<SpeakerUtterance> result;
    // Each reply carries the complete current set of revisable tokens.
    m_nonFinal.clear();
    for (const SonioxToken &token : tokens) {
        if (!token.isFinal) {
            if (!isEndMarker(token.text))
                m_nonFinal.append(token);
            continue;
        }
        if (isEndMarker(token.text)) {
            cutAll(result);
            continue;
        }
        if (token.speaker && m_pendingSpeaker && *m_pendingSpeaker != *token.speaker)
            cutAll(result);
        append(token);
        // A line never outgrows the bound, not even within one long reply: the sentences found so
        // far are cut first, and what is still too long becomes a line of its own.
        if (m_finalsText.size() > kMaxPendingLength) {
            splitAtSentenceEnd(result);
            if (m_finalsText.size() > kMaxPendingLength)
                cutAll(result);
        }
    }
    splitAtSentenceEnd(result);
    return result;
}

std::pair<QString, std::optional<QString>> SonioxTokenAssembler::liveText() const
{
    QString text = m_finalsText;
    std::optional<QString> speaker = m_finalsSpeaker;
    for (const SonioxToken &token : m_nonFinal) {
        text += token.text;
        if (token.speaker)
            speaker = token.speaker;
    }
    return {text, speaker};
}

std::optional<SpeakerUtterance> SonioxTokenAssembler::flush()
{
    // Revisable text joins the finals without the speaker check: this is the last chance to keep it.
    m_finals.append(m_nonFinal);
    m_nonFinal.clear();
    QList<SpeakerUtterance> last;
    cutAll(last);
    if (last.isEmpty())
        return std::nullopt;
    return last.front();
}

std::optional<SpeakerUtterance> SonioxTokenAssembler::utterance(const QList<SonioxToken> &tokens)
{
    QString joined;
    for (const SonioxToken &token : tokens)
        joined += token.text;
    SpeakerUtterance result;
    result.text = joined.trimmed();
    if (result.text.isEmpty())
        return std::nullopt;
    for (const SonioxToken &token : tokens) {
        if (!result.speaker && token.speaker)
            result.speaker = token.speaker;
        if (!result.startMs && token.startMs)
            result.startMs = token.startMs;
    }
    for (auto it = tokens.crbegin(); it != tokens.crend(); ++it) {
        if (it->endMs) {
            result.endMs = it->endMs;
            break;
        }
    }
    return result;
}

std::optional<qsizetype> SonioxTokenAssembler::lastSentenceBoundary(const QList<SonioxToken> &tokens)
{
    QString text;
    for (const SonioxToken &token : tokens)
        text += token.text;
    Scan scan;
    return scanBoundaries(tokens, text, scan);
}

std::optional<qsizetype> SonioxTokenAssembler::scanBoundaries(const QList<SonioxToken> &tokens,
                                                              QStringView text, Scan &scan)
{
    std::optional<qsizetype> boundary;
    // The text trimmed of spaces and tabs is text[firstKept, lastKept]; both ends are tracked as
    // the text grows, so that every check costs the same however many tokens are pending.
    Scan at = scan;
    for (qsizetype index = scan.tokens; index < tokens.size(); ++index) {
        const QString &piece = tokens[index].text;
        for (qsizetype i = piece.size() - 1; i >= 0; --i) {
            if (!isSpaceOrTab(piece[i])) {
                at.lastKept = at.length + i;
                if (at.firstKept < 0) {
                    for (qsizetype j = 0; j <= i; ++j) {
                        if (!isSpaceOrTab(piece[j])) {
                            at.firstKept = at.length + j;
                            break;
                        }
                    }
                }
                break;
            }
        }
        at.length += piece.size();
        at.tokens = index + 1;
        const QStringView sofar = text.first(at.length);

        bool ends = false;
        if (!sofar.isEmpty() && sofar.back().isSpace()) {
            const QStringView trimmed =
                at.firstKept < 0 ? QStringView() : sofar.sliced(at.firstKept, at.lastKept - at.firstKept + 1);
            ends = isSentenceEnd(trimmed, u" ");
        } else if (index + 1 < tokens.size() && !tokens[index + 1].text.isEmpty()) {
            ends = isSentenceEnd(sofar, tokens[index + 1].text);
        } else if (!sofar.isEmpty() && sofar.back() != u'.') {
            // A full stop at the very end stays undecided until the next token shows what follows.
            ends = isSentenceEnd(sofar);
        }
        if (ends)
            boundary = index;
        if (index + 1 < tokens.size())
            scan = at;
    }
    return boundary;
}

void SonioxTokenAssembler::splitAtSentenceEnd(QList<SpeakerUtterance> &result)
{
    const auto boundary = scanBoundaries(m_finals, m_finalsText, m_scan);
    if (!boundary)
        return;
    const QList<SonioxToken> sentence = m_finals.first(*boundary + 1);
    qsizetype length = 0;
    for (const SonioxToken &token : sentence)
        length += token.text.size();
    m_finals.remove(0, *boundary + 1);
    m_finalsText.remove(0, length);
    if (auto finished = utterance(sentence))
        result.append(std::move(*finished));
    // What is left came after the last sentence end, in this reply: looking at it again is cheap.
    m_scan = {};
    m_pendingSpeaker.reset();
    m_finalsSpeaker.reset();
    for (const SonioxToken &token : std::as_const(m_finals)) {
        if (!m_pendingSpeaker && token.speaker)
            m_pendingSpeaker = token.speaker;
        if (token.speaker)
            m_finalsSpeaker = token.speaker;
    }
}

} // namespace daloro
