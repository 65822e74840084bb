#include "support/EmulatorProgram.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>

namespace daloro::bench {

EmulatorProgram::EmulatorProgram(const QString &name, const QStringList &arguments,
                                 std::chrono::milliseconds limit)
{
    const QString program = QStringLiteral(DALORO_EMULATOR_DIR "/%1/daloro-%1-emulator").arg(name);
    // A benchmark without its service would measure nothing: a program that was not built is a
    // mistake in the build, said at once rather than reported as a run that did not start.
    if (!QFileInfo(program).isExecutable())
        qFatal("%s is missing: build the emulator programs of this tree first", qPrintable(program));
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments + QStringList{QStringLiteral("--port"), QStringLiteral("0")});
    static const QRegularExpression address(QStringLiteral("\\b(https?|wss?)://127\\.0\\.0\\.1:\\d+[^\\s]*"));
    QByteArray out;
    const QDeadlineTimer deadline(limit);
    while (m_url.isEmpty() && !deadline.hasExpired() &&
           m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
        out += m_process.readAllStandardOutput();
        const qsizetype end = out.indexOf('\n');
        if (end < 0)
            continue;
        if (const auto match = address.match(QString::fromUtf8(out.left(end))); match.hasMatch())
            m_url = QUrl(match.captured(0));
        break;
    }
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { m_process.readAllStandardOutput(); });
}

EmulatorProgram::~EmulatorProgram()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished();
}

} // namespace daloro::bench
