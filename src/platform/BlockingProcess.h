#pragma once

#include "core/Clock.h"
#include "core/Result.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>

namespace daloro {

// Helpers for programs that a worker thread drives with blocking waits. Never on the main thread.
namespace BlockingProcess {

// How long one blocking wait lasts before the caller looks at its clock and stop requests again.
inline constexpr std::chrono::milliseconds kSlice{20};
// The most that starting a program (fork and exec) may take.
inline constexpr std::chrono::milliseconds kStartLimit{5000};

// The environment Apertium's programs run in: the caller's, with a UTF-8 character type, which
// they need to read and write anything beyond ASCII.
[[nodiscard]] QProcessEnvironment environment();

// Runs `program` with `arguments` (no shell), standard input empty, and gives what it wrote to
// standard output once it has exited with status 0. Otherwise a one-line reason: it could not
// start, failed, wrote more than `maxOutput` bytes, or had not finished when `limit` passed on
// `clock` (then it is killed).
[[nodiscard]] Result<QByteArray, QString> run(const QString &program, const QStringList &arguments,
                                              const Clock &clock, Clock::Duration limit, qsizetype maxOutput);

} // namespace BlockingProcess

} // namespace daloro
