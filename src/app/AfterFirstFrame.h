#pragma once

#include "core/Clock.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QQuickWindow;

namespace daloro {

// The start-up work that nothing on the first window needs (the tray icon, ...): held until the
// first Qt Quick window shown has drawn its first frame, so that the window comes up sooner, and
// then run in the order it was added, on the main thread, each piece on its own event-loop turn so
// that input between them is not held up. Where no frame comes (no window shown, a window that never
// draws), it runs once `limit` has passed on the clock from the first window's showing (or from
// start(), whichever came first), so nothing is ever left undone.
//
// Work added once the held work has run runs at once. runNow() runs what is still held, in order,
// at once: for a request that needs it before the frame came.
//
// Main thread.
class AfterFirstFrame : public QObject
{
    Q_OBJECT

public:
    AfterFirstFrame(std::shared_ptr<const Clock> clock, std::chrono::milliseconds limit,
                    QObject *parent = nullptr);
    ~AfterFirstFrame() override;

    void add(std::function<void()> work);
    // Watches the application's windows from now on and starts the limit's count.
    void start();
    void runNow();
    [[nodiscard]] bool done() const { return m_done; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QQuickWindow *window);
    void runNext();
    void runOne();

    std::shared_ptr<const Clock> m_clock;
    std::chrono::milliseconds m_limit;
    std::vector<std::function<void()>> m_work;
    bool m_started = false;
    bool m_watching = false;
    bool m_running = false;
    bool m_draining = false;
    bool m_scheduled = false;
    bool m_done = false;
    QPointer<QQuickWindow> m_window;
};

} // namespace daloro
