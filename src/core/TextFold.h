#pragma once

#include <QString>
#include <QStringView>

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
    // The same for valid UTF-8 (what a JSON parser hands out).
    [[nodiscard]] bool isInUtf8(std::string_view text) const;

private:
    [[nodiscard]] bool search() const;

    std::u16string m_needle;
    // The needle as bytes when it folded to ASCII only: matched in ASCII texts without folding them.
    std::string m_asciiNeedle;
    bool m_ascii = false;
    mutable std::u16string m_scratch;
};

} // namespace daloro
