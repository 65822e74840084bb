#pragma once

#include <QString>
#include <QStringView>

#include <utility>

namespace daloro::StyledText {

// Texts for a Text or TextEdit whose textFormat is StyledText or RichText, built so that no outside
// value can add markup: the only tags in the result are the ones made here.
//
//   label.text = StyledText::marked(tr("We sent a code to **%1**."), address);
//
// `escaped`: `text` with <, >, & and " written as entities and every line feed as <br> (rich text
// would fold a line feed into a space; styled text reads <br> the same). Apostrophes stay as they
// are: neither format needs them escaped in text, and styled text would show "&#39;" as typed.
[[nodiscard]] QString escaped(QStringView text);

// `marked` escaped, with each pair of "**" marks, taken left to right, turned into <b>…</b>. A pair
// may span lines. A last "**" without a partner stays as two asterisks.
[[nodiscard]] QString bold(QStringView marked);

// A translated sentence with "**" marks and %1… placeholders: the marks are read in `marked` alone
// and every argument is escaped before it goes in, so an address holding "**", "<" or "%2" shows as
// typed. The arguments go in one pass (QString::arg with several), never one after the other.
template<typename... Args> [[nodiscard]] QString marked(QStringView marked, const Args &...args)
{
    if constexpr (sizeof...(Args) == 0)
        return bold(marked);
    else
        return bold(marked).arg(escaped(args)...);
}

} // namespace daloro::StyledText
