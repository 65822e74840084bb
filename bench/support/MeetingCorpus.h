#pragma once

// The meeting history the archive, search and history-view benchmarks measure: one-hour meetings
// of 1,000 lines (a line every 3.6 s, four speakers and the user), in Japanese→English,
// English→Spanish and Spanish→English by turns, three of four titled, one in fifty holding a rare
// word somewhere in its lines; each meeting made from a fixed seed, so every run writes the same
// words.

#include "transcript/SavedMeeting.h"
#include "transcript/Segment.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

namespace daloro::bench {

// The meetings a corpus holds: DALORO_BENCH_MEETINGS, 1,000 by default.
[[nodiscard]] int corpusMeetings();

inline constexpr int kLinesPerMeeting = 1000;
// The word the searches look for, and how often a meeting holds it (meeting n holds it when
// n % kRareEvery == 7).
[[nodiscard]] const QString &rareWord();
inline constexpr int kRareEvery = 50;

// The start of the newest meeting; meeting n starts n × 2 h before it.
[[nodiscard]] QDateTime newestStart();

// Meeting `n` of the corpus with `lines` lines and a new id.
[[nodiscard]] SavedMeeting corpusMeeting(int n, int lines = kLinesPerMeeting);

// Writes meetings [first, first + count) of `lines` lines into `folder` (made if missing) with
// plain writes (the archive's own would sync each file); returns their ids in order and adds their
// size to `bytes` when given.
QList<QUuid> writeCorpus(const QString &folder, int first, int count, int lines = kLinesPerMeeting,
                         qint64 *bytes = nullptr);

// Line `i` of a live meeting's run `run` as the session appends it, refined: Japanese with its
// English translation, four speakers and the user by turns.
[[nodiscard]] Segment liveSegment(qint64 run, int i, const QDateTime &timestamp);

} // namespace daloro::bench
