#include "app/AfterFirstFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

namespace daloro {

AfterFirstFrame::AfterFirstFrame(std::shared_ptr<const Clock> clock, std::chrono::milliseconds limit,
                                 QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_limit(limit)
{}

AfterFirstFrame::~AfterFirstFrame()
{
    if (m_watching)
        QCoreApplication::instance()->removeEventFilter(this);
}

void AfterFirstFrame::add(std::function<void()> work)
{
    if (m_done) {
        work();
        return;
    }
    m_work.push_back(std::move(work));
}

void AfterFirstFrame::start()
{
    if (m_started || m_done)
        return;
    m_started = true;
    m_watching = true;
    QCoreApplication::instance()->installEventFilter(this);
    // A window already shown before this started is watched too.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (auto *quick = qobject_cast<QQuickWindow *>(window); quick && quick->isVisible()) {
            watch(quick);
            break;
        }
    }
    m_clock->callAt(m_clock->now() + m_limit, this, [this] { runNow(); });
}

bool AfterFirstFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && !m_window) {
        if (auto *window = qobject_cast<QQuickWindow *>(watched))
            watch(window);
    }
    return false;
}

void AfterFirstFrame::watch(QQuickWindow *window)
{
    m_window = window;
    // frameSwapped comes from the render thread where there is one: the work goes to this thread's
    // loop, after the frame.
    connect(window, &QQuickWindow::frameSwapped, this, &AfterFirstFrame::runNext, Qt::QueuedConnection);
}

void AfterFirstFrame::runNow()
{
    m_draining = true;
    // From within a piece of work, the loop below that runs it goes on with the rest.
    while (!m_done && !m_running)
        runOne();
}

void AfterFirstFrame::runNext()
{
    if (m_done || m_running)
        return;
    m_scheduled = false;
    if (m_draining) {
        runNow();
        return;
    }
    runOne();
    if (m_draining) {
        runNow();
        return;
    }
    // The next piece on the next turn, unless runNow() takes them all first.
    if (!m_done && !m_scheduled) {
        m_scheduled = true;
        QTimer::singleShot(0, this, &AfterFirstFrame::runNext);
    }
}

void AfterFirstFrame::runOne()
{
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    if (m_watching) {
        QCoreApplication::instance()->removeEventFilter(this);
        m_watching = false;
    }
    if (m_work.empty()) {
        m_done = true;
        return;
    }
    std::function<void()> work = std::move(m_work.front());
    m_work.erase(m_work.begin());
    m_running = true;
    work();
    m_running = false;
    if (m_work.empty())
        m_done = true;
}

} // namespace daloro
