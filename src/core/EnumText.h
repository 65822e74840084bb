#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>

namespace daloro {

// The text form of an enumeration: the one name under which each case is stored and sent
// (settings, files, the wire), and its identity in lists and hashes. An enumeration takes part by
// declaring, next to itself, a constexpr function found by argument-dependent lookup that returns
// its table, one row per case in declaration order:
//
//     constexpr std::array<EnumText<AudioSource>, 2> enumTexts(AudioSource)
//     {
//         return {{{AudioSource::meeting, u"meeting"}, {AudioSource::me, u"me"}}};
//     }
//
// and then reads and writes the text with `toString(AudioSource::me)` and
// `fromString<AudioSource>(u"me")`. A row may carry more columns than `value` and `text` (the
// languages keep their other names there), so that each enumeration has one table.
template<typename E> struct EnumText
{
    E value;
    QStringView text;
};

// An enumeration with a text table.
template<typename E>
concept TextEnum = std::is_enum_v<E> && requires(E e)
{
    enumTexts(e);
};

// Whether `table` lists the cases 0, 1, 2, … in order, each once, so that a case's row is found
// by its value. Checked at compile time wherever a table is used.
template<typename Table> constexpr bool listsCasesInOrder(const Table &table)
{
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (static_cast<std::size_t>(table[i].value) != i)
            return false;
    }
    return true;
}

// Each enumeration's table, built once.
template<TextEnum E> inline constexpr auto kEnumTexts = enumTexts(E{});

// The row of `value` in its enumeration's table.
template<TextEnum E> [[nodiscard]] constexpr const auto &enumTextRow(E value)
{
    static_assert(listsCasesInOrder(kEnumTexts<E>), "an enumeration's text table lists its cases in order");
    return kEnumTexts<E>[static_cast<std::size_t>(value)];
}

// The text of `value`.
template<TextEnum E> [[nodiscard]] QString toString(E value)
{
    return enumTextRow(value).text.toString();
}

// The case whose text is exactly `text` (case-sensitive); nothing for any other text, so that
// callers choose their own fallback and decoders can reject the document.
template<TextEnum E> [[nodiscard]] std::optional<E> fromString(QStringView text)
{
    for (const auto &row : kEnumTexts<E>) {
        if (row.text == text)
            return row.value;
    }
    return std::nullopt;
}

} // namespace daloro
