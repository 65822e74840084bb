#include "support/EmulatorProgram.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

namespace daloro::bench {

EmulatorProgram::EmulatorProgram(const QString &name, const QStringList &arguments,
                                 std::chrono::milliseconds limit)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(DALORO_EMULATOR_DIR "/%1/daloro-%1-emulator").arg(name),
                    arguments + QStringList{QStringLiteral("--port"), QStringLiteral("0")});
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
