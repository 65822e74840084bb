#include "app/FirstFrameReport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>

#include <unistd.h>

#include <ctime>

namespace daloro {

void FirstFrameReport::installIfAsked(QObject *parent)
{
    if (qEnvironmentVariableIsEmpty("DALORO_REPORT_FIRST_FRAME"))
        return;
    QCoreApplication::instance()->installEventFilter(new FirstFrameReport(parent));
}

FirstFrameReport::FirstFrameReport(QObject *parent)
    : QObject(parent)
{}

bool FirstFrameReport::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show)
        return false;
    auto *window = qobject_cast<QQuickWindow *>(watched);
    if (!window)
        return false;
    const QByteArray shown = QByteArray::number(window->width()) + 'x' +
                             QByteArray::number(window->height()) + ' ' + window->title().toUtf8();
    // Direct: the stamp is taken where the frame was presented, not when the main thread gets to it.
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this, shown] {
            if (m_reported.test_and_set())
                return;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const QByteArray line = "first-frame " +
                                    QByteArray::number(qint64(now.tv_sec) * 1000000000 + now.tv_nsec) + ' ' +
                                    shown + '\n';
            // One write, so that the line arrives whole whatever else the program prints.
            (void)::write(STDOUT_FILENO, line.constData(), size_t(line.size()));
        },
        Qt::DirectConnection);
    return false;
}

} // namespace daloro
