#pragma once

#include <QObject>

#include <mutex>

namespace daloro {

class Appearance;

// Tells a start-up benchmark (or a trial of the desktop's look) when the program's first window has
// drawn its first frame, and in which look. Only when DALORO_REPORT_FIRST_FRAME is set: once the
// first Qt Quick window shown has swapped (or, with the software renderer, flushed) its first
// frame, these lines go to standard output,
//   mapped <CLOCK_MONOTONIC nanoseconds>
//   first-frame <CLOCK_MONOTONIC nanoseconds> <width>x<height> <window title>
//   look <CLOCK_MONOTONIC nanoseconds> light|dark
// the first giving when that window was shown (just before it asked the window system to map it:
// from then on it is on screen, and what it shows until its first frame is what the window system
// draws), the third the look that frame was drawn in, and then one look line at every change of the
// look. The benchmark reads the same clock before it starts the program, so the difference is the
// wait from exec to a drawn window.
//
// Made on the main thread before the first window is shown; the first three lines are written from the
// thread that renders (Qt Quick's render thread where it has one), the later ones from the main
// thread.
class FirstFrameReport : public QObject
{
    Q_OBJECT

public:
    // Installed on the application when the variable asks for it; otherwise none and no cost.
    static void installIfAsked(QObject *parent, const Appearance &appearance);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FirstFrameReport(QObject *parent, const Appearance &appearance);
    void lookChanged(bool dark);

    // Whether the first frame was reported, and the look of the windows, written under the lock so
    // that a change of look is reported after the first frame's own.
    std::mutex m_lock;
    bool m_reported = false;
    bool m_dark = false;
};

} // namespace daloro
