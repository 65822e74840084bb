/*
 * Gathers Qt's log messages in one process-wide list, guarded by a mutex since any thread may log.
 * Construction empties the list and hooks collect in; destruction unhooks it.
 */
#include "support/LogCapture.h"

#include <QMutex>
#include <QMutexLocker>

namespace daloro::test {

namespace {

QMutex g_mutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&g_mutex);
        g_lines.append(message);
    }
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
    g_previous = qInstallMessageHandler(collect);
}

LogCapture::~LogCapture()
{
    // Goes back first, so that new messages bypass collect before g_previous is cleared.
    qInstallMessageHandler(g_previous);
    QMutexLocker lock(&g_mutex);
    g_previous = nullptr;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

bool LogCapture::contains(const QString &text) const
{
    // A copy, so the search runs without holding the lock.
    const QStringList all = lines();
    for (const QString &line : all) {
        if (line.contains(text))
            return true;
    }
    return false;
}

} // namespace daloro::test
