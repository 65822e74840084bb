#include "app/FirstFrameReport.h"

#include "ui/Appearance.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>

#include <unistd.h>

#include <ctime>

namespace daloro {

namespace {

QByteArray monotonicStamp()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return QByteArray::number(qint64(now.tv_sec) * 1000000000 + now.tv_nsec);
}

QByteArray lookLine(bool dark)
{
    return "look " + monotonicStamp() + (dark ? " dark\n" : " light\n");
}

// One write per piece, so that each arrives whole whatever else the program prints.
void writeOut(const QByteArray &text)
{
    (void)::write(STDOUT_FILENO, text.constData(), size_t(text.size()));
}

} // namespace

void FirstFrameReport::installIfAsked(QObject *parent, const Appearance &appearance)
{
    if (qEnvironmentVariableIsEmpty("DALORO_REPORT_FIRST_FRAME"))
        return;
    QCoreApplication::instance()->installEventFilter(new FirstFrameReport(parent, appearance));
}

FirstFrameReport::FirstFrameReport(QObject *parent, const Appearance &appearance)
    : QObject(parent)
    , m_dark(appearance.dark())
{
    connect(&appearance, &Appearance::darkChanged, this,
            [this, look = &appearance] { lookChanged(look->dark()); });
}

void FirstFrameReport::lookChanged(bool dark)
{
    const std::lock_guard lock(m_lock);
    m_dark = dark;
    if (m_reported)
        writeOut(lookLine(dark));
}

bool FirstFrameReport::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show)
        return false;
    auto *window = qobject_cast<QQuickWindow *>(watched);
    if (!window)
        return false;
    const QByteArray shown = QByteArray::number(window->width()) + 'x' +
                             QByteArray::number(window->height()) + ' ' + window->title().toUtf8();
    // The show event comes just before the window asks the window system to map it.
    const QByteArray mapped = monotonicStamp();
    // Direct: the stamp is taken where the frame was presented, not when the main thread gets to it.
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this, shown, mapped] {
            const std::lock_guard lock(m_lock);
            if (m_reported)
                return;
            m_reported = true;
            const QByteArray now = monotonicStamp();
            writeOut("mapped " + mapped + '\n');
            writeOut("first-frame " + now + ' ' + shown + '\n');
            writeOut(lookLine(m_dark));
        },
        Qt::DirectConnection);
    return false;
}

} // namespace daloro
