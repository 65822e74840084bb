#pragma once

#include <QObject>

#include <atomic>

namespace daloro {

// Tells a start-up benchmark when the program's first window has drawn its first frame. Only when
// DALORO_REPORT_FIRST_FRAME is set: once the first Qt Quick window shown has swapped (or, with the
// software renderer, flushed) its first frame, one line goes to standard output,
//   first-frame <CLOCK_MONOTONIC nanoseconds> <width>x<height> <window title>
// and nothing more. The benchmark reads the same clock before it starts the program, so the
// difference is the wait from exec to a drawn window.
//
// Made on the main thread before the first window is shown; the line is written from the thread
// that renders (Qt Quick's render thread where it has one).
class FirstFrameReport : public QObject
{
    Q_OBJECT

public:
    // Installed on the application when the variable asks for it; otherwise none and no cost.
    static void installIfAsked(QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FirstFrameReport(QObject *parent);

    std::atomic_flag m_reported;
};

} // namespace daloro
