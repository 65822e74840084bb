#pragma once

#include <QStringList>

namespace daloro::bench {

// 200 distinct English sentences of the kind said in meetings, each one sentence: 25 written out
// and 175 put together from parts (who, what, which thing, when), in a fixed order. The instant
// translation benchmarks translate them so that no answer comes from a repeated text.
[[nodiscard]] const QStringList &meetingSentences();

} // namespace daloro::bench
