#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <span>

// Cutting recognised text into sentences. Everything here is a pure function of its arguments and
// may be called from any thread; the character and word sets are compile-time constants.
//
// "Character" means a user-perceived character (an extended grapheme cluster). Positions are
// UTF-16 offsets into the text that was passed in, and always lie on character boundaries.
namespace daloro {

namespace detail {
inline constexpr std::array<char16_t, 6> kSentenceTerminators{
    u'\u3002', u'\uFF01', u'\uFF1F', u'!', u'?', u'\uFF0E',
};
inline constexpr std::array<char16_t, 8> kSentenceClosers{
    u'\u300D', u'\u300F', u'\uFF09', u')', u'\u3011', u'"', u'\u201D', u'\u00BB',
};
inline constexpr std::array<QStringView, 22> kSentenceAbbreviations{
    u"mr",  u"mrs",  u"ms",     u"dr",  u"prof", u"sr",  u"jr",  u"st",   u"vs", u"etc", u"inc",
    u"ltd", u"corp", u"approx", u"sra", u"srta", u"dra", u"mme", u"mlle", u"nr", u"bzw", u"ca",
};
} // namespace detail

// Characters that always end a sentence: ideographic and full-width full stop, full-width and
// ASCII exclamation and question marks. The ASCII full stop is not one of them: it has its own rule.
[[nodiscard]] constexpr std::span<const char16_t> sentenceTerminators()
{
    return detail::kSentenceTerminators;
}

// Closing brackets and quotation marks that belong to the sentence they follow.
[[nodiscard]] constexpr std::span<const char16_t> sentenceClosers()
{
    return detail::kSentenceClosers;
}

// Lower-case words after which a full stop does not end a sentence.
[[nodiscard]] constexpr std::span<const QStringView> sentenceAbbreviations()
{
    return detail::kSentenceAbbreviations;
}

// Does `candidate` end a sentence, given what follows it?
//
// `candidate` is the text from the start of the current sentence (or any earlier character
// boundary) up to and including the current character; it must begin and end on character
// boundaries. `next` is the text that follows the candidate, of which only its first character
// matters; pass an empty view when nothing follows.
//
// A terminator ends a sentence whatever follows. A full stop ends one only when it is followed by
// white space, a closer or nothing, and the word before it (the last white-space separated piece)
// is not an initial (one upper-case character), holds no full stop itself and is not an
// abbreviation. Any other last character never ends a sentence.
//
// Cost: constant, except after a full stop followed by white space, a closer or nothing, where the
// text is read back to the nearest white space or full stop before it. Calling this at every
// character of a text therefore costs time linear in the text, however long the candidate grows.
[[nodiscard]] bool isSentenceEnd(QStringView candidate, QStringView next = {});

// A sentence as UTF-16 positions in the text: `start` inclusive, `end` exclusive. The range is not
// trimmed; the white space around a sentence belongs to it.
struct SentenceRange
{
    qsizetype start = 0;
    qsizetype end = 0;

    friend bool operator==(const SentenceRange &, const SentenceRange &) = default;
};

// The sentences of `text`, in order. Terminators and closers right after a sentence end stay with
// that sentence; a piece holding nothing but white space, terminators and full stops is dropped.
// One pass over the text.
[[nodiscard]] QList<SentenceRange> sentenceRanges(QStringView text);

// The sentences of `text`, each trimmed of white space, none empty.
[[nodiscard]] QStringList splitSentences(QStringView text);

// The text from the start of the `count`-th sentence from the end up to the end of `text`, trimmed;
// empty when the text holds no sentence. A `count` below 1 counts as 1.
[[nodiscard]] QString lastSentences(QStringView text, qsizetype count);

} // namespace daloro
