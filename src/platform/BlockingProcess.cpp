/*
 * Runs a program to its end on the calling thread, waiting in short slices so that the time limit
 * and the output limit are both checked while it runs.
 */
#include "platform/BlockingProcess.h"

#include <QProcess>

namespace daloro::BlockingProcess {

QProcessEnvironment environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides every other locale variable, so the LC_CTYPE set next would have no effect
    // if it stayed.
    env.remove(QStringLiteral("LC_ALL"));
    env.insert(QStringLiteral("LC_CTYPE"), QStringLiteral("C.UTF-8"));
    return env;
}

Result<QByteArray, QString> run(const QString &program, const QStringList &arguments, const Clock &clock,
                                Clock::Duration limit, qsizetype maxOutput)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(static_cast<int>(kStartLimit.count())))
        return fail(QStringLiteral("%1 did not start: %2").arg(program, process.errorString()));

    // Counted from here, so the time spent starting comes on top of `limit`.
    const Clock::Duration deadline = clock.now() + limit;
    const auto stop = [&](const QString &reason) {
        process.kill();
        process.waitForFinished(static_cast<int>(kSlice.count()));
        return fail(QStringLiteral("%1 %2").arg(program, reason));
    };
    while (!process.waitForFinished(static_cast<int>(kSlice.count()))) {
        // The wait also returns false for a process that has already ended; without this check the
        // loop would go on until the deadline.
        if (process.state() == QProcess::NotRunning)
            break;
        if (process.bytesAvailable() > maxOutput)
            return stop(QStringLiteral("wrote more than %1 bytes").arg(maxOutput));
        if (clock.now() >= deadline)
            return stop(QStringLiteral("did not finish in time"));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return fail(QStringLiteral("%1 failed (exit status %2)").arg(program).arg(process.exitCode()));
    QByteArray output = process.readAllStandardOutput();
    // Checked again because output that arrived in the last slice, or from a program that finished
    // within the first, never met the check in the loop.
    if (output.size() > maxOutput)
        return fail(QStringLiteral("%1 wrote more than %2 bytes").arg(program).arg(maxOutput));
    return output;
}

} // namespace daloro::BlockingProcess
