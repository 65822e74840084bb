#pragma once

#include <QList>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace daloro {

// The stages of an Apertium mode: each one a program followed by its arguments, each stage
// reading the output of the one before.
//
// A mode file is a one-line shell pipeline ("lt-proc -z 'file.bin' | apertium-tagger -g $2 …")
// whose `$1` and `$2` the `apertium` wrapper fills in. Rather than hand the line to a shell, this
// reads it as the shell would for the little that mode files use: words, single and double
// quotes, backslash escapes, `|` between stages, and the two parameters, substituted from
// `parameters` (an empty one outside quotes gives no word, as in the shell). Anything else a
// shell would act on (`;`, `&`, redirections, `$(…)`, back quotes, other variables) makes the
// line unreadable: std::nullopt, as for an empty stage.
[[nodiscard]] std::optional<QList<QStringList>> parseModePipeline(QStringView line,
                                                                  const QStringList &parameters);

} // namespace daloro
