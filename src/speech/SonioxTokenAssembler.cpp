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

QList<SpeakerUtterance> SonioxTokenAssembler::ingest(const QList<SonioxToken> &tokens)
{
    QList<SpeakerUtterance> result;
    // Each reply carries the complete current set of revisable tokens.
    m_nonFinal.clear();
    // All pending finals that carry a speaker share one; the first of them stands for all. It is
    // kept up to date here so that a long reply costs one pass, not one pass per token.
    std::optional<QString> pendingSpeaker;
    for (const SonioxToken &pending : std::as_const(m_finals)) {
        if (pending.speaker) {
            pendingSpeaker = pending.speaker;
            break;
        }
    }
    const auto cut = [&] {
        if (auto finished = utterance(m_finals))
            result.append(std::move(*finished));
        m_finals.clear();
        pendingSpeaker.reset();
    };
    for (const SonioxToken &token : tokens) {
        if (!token.isFinal) {
            if (!isEndMarker(token.text))
                m_nonFinal.append(token);
            continue;
        }
        if (isEndMarker(token.text)) {
            cut();
            continue;
        }
        if (token.speaker && pendingSpeaker && *pendingSpeaker != *token.speaker)
            cut();
        if (!pendingSpeaker && token.speaker)
            pendingSpeaker = token.speaker;
        m_finals.append(token);
    }
    splitAtSentenceEnd(result);
    return result;
}

std::pair<QString, std::optional<QString>> SonioxTokenAssembler::liveText() const
{
    QString text;
    std::optional<QString> speaker;
    for (const auto *list : {&m_finals, &m_nonFinal}) {
        for (const SonioxToken &token : *list) {
            text += token.text;
            if (token.speaker)
                speaker = token.speaker;
        }
    }
    return {text, speaker};
}

std::optional<SpeakerUtterance> SonioxTokenAssembler::flush()
{
    // Revisable text joins the finals without the speaker check: this is the last chance to keep it.
    m_finals.append(m_nonFinal);
    m_nonFinal.clear();
    auto last = utterance(m_finals);
    m_finals.clear();
    return last;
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
    std::optional<qsizetype> boundary;
    QString text;
    // The text trimmed of spaces and tabs is text[firstKept, lastKept]; both ends are tracked as
    // the text grows, so that every check costs the same however many tokens are pending.
    qsizetype firstKept = -1;
    qsizetype lastKept = -1;
    for (qsizetype index = 0; index < tokens.size(); ++index) {
        const QString &piece = tokens[index].text;
        const qsizetype offset = text.size();
        text += piece;
        for (qsizetype i = piece.size() - 1; i >= 0; --i) {
            if (!isSpaceOrTab(piece[i])) {
                lastKept = offset + i;
                if (firstKept < 0) {
                    for (qsizetype j = 0; j <= i; ++j) {
                        if (!isSpaceOrTab(piece[j])) {
                            firstKept = offset + j;
                            break;
                        }
                    }
                }
                break;
            }
        }

        bool ends = false;
        if (!text.isEmpty() && text.back().isSpace()) {
            const QStringView trimmed =
                firstKept < 0 ? QStringView() : QStringView(text).sliced(firstKept, lastKept - firstKept + 1);
            ends = isSentenceEnd(trimmed, u" ");
        } else if (index + 1 < tokens.size() && !tokens[index + 1].text.isEmpty()) {
            ends = isSentenceEnd(text, tokens[index + 1].text);
        } else if (!text.isEmpty() && text.back() != u'.') {
            // A full stop at the very end stays undecided until the next token shows what follows.
            ends = isSentenceEnd(text);
        }
        if (ends)
            boundary = index;
    }
    return boundary;
}

void SonioxTokenAssembler::splitAtSentenceEnd(QList<SpeakerUtterance> &result)
{
    const auto boundary = lastSentenceBoundary(m_finals);
    if (!boundary)
        return;
    const QList<SonioxToken> sentence = m_finals.first(*boundary + 1);
    m_finals.remove(0, *boundary + 1);
    if (auto finished = utterance(sentence))
        result.append(std::move(*finished));
}

} // namespace daloro
