#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <string>
#include <string_view>

namespace daloro {

// The one "contains, ignoring case, diacritics and width, with no locale" of the meeting views and
// the meeting search:
//     const TextFold needle(query);
//     if (needle.isIn(line.translation) || needle.isIn(line.original)) ...
// Folding maps each character on its own to its compatibility decomposition (full-width and
// half-width forms become the plain ones, ligatures their letters), case-folds it and drops
// non-spacing and enclosing marks (accents, the kana voicing marks). The per-character table is
// built once per process on first use.
//
// Immutable after construction except for its scratch buffer: one object per thread.
class TextFold
{
public:
    explicit TextFold(QStringView needle);

    // The text folded, as the needle is compared.
    [[nodiscard]] static QString fold(QStringView text);

    [[nodiscard]] const std::u16string &needle() const { return m_needle; }
    // True for a needle that folds to nothing: it is found in every text.
    [[nodiscard]] bool isEmpty() const { return m_needle.empty(); }
    [[nodiscard]] bool isIn(QStringView text) const;
    // Where the needle occurs in `text`, for marking search hits: every occurrence, found from the
    // start and resuming after each (so they never overlap), as UTF-16 ranges of `text` widened to
    // whole user-perceived characters (a letter keeps its accents, an emoji sequence stays whole);
    // ranges that then overlap are joined. None for an empty needle.
    struct Hit
    {
        qsizetype start = 0;
        qsizetype length = 0;
        friend bool operator==(const Hit &, const Hit &) = default;
    };
    [[nodiscard]] QList<Hit> hits(QStringView text) const;
    // The same for valid UTF-8 (what a JSON parser hands out).
    [[nodiscard]] bool isInUtf8(std::string_view text) const;

    // A quick test for texts many times longer than a line (a whole meeting file read as text):
    // false only when no part of `text` folds to something that contains the needle, so that
    // isInUtf8() of `text` and of every piece of it is false. True says "maybe": the caller decides
    // with isInUtf8(). `text` may be any bytes; only for valid UTF-8 does a false promise anything.
    //
    // It folds only what could take part in a match. A needle with two ASCII units side by side
    // is looked for through the rarer such pair: at each place of the pair's bytes (ASCII compared
    // without case) the needle's bytes are compared as they are, and the text around it is folded
    // and searched when a character beyond ASCII stands near; the text around each character that
    // could stand for a unit of the pair (one that folds to something else, empty or holding one
    // of the pair's units) is folded and searched too. Another needle is first looked for in the
    // bytes as they are, which finds every match made of characters that fold to themselves; then
    // the text around each character that folds to something else and could take part (one whose
    // fold is empty or shares a code unit with the needle) is folded and searched. Text of other
    // scripts, and accented letters the needle cannot use, are passed over many bytes at a time,
    // or cost one table lookup a character.
    [[nodiscard]] bool mayBeInUtf8(std::string_view text) const;

private:
    struct PrefilterPair;
    struct Prefilter;

    [[nodiscard]] bool search() const;
    [[nodiscard]] const Prefilter &prefilter() const;

    std::u16string m_needle;
    // The needle as bytes when it folded to ASCII only: matched in ASCII texts without folding them.
    std::string m_asciiNeedle;
    bool m_ascii = false;
    mutable std::u16string m_scratch;
    // Built on the first mayBeInUtf8().
    mutable std::shared_ptr<const Prefilter> m_prefilter;
};

} // namespace daloro
