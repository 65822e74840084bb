#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace daloro {

// The time of a loading animation (typing dots, skeleton bars, spinners), stepped 30 times a
// second instead of once per display frame. Every running clock steps on one shared timer, in
// the same event-loop turn, so a window draws one frame per step however many animations it
// shows. It is a timer, not a Qt Quick animation: while any animation runs, the scene graph draws
// every display frame, and under a software GL each frame repaints the whole window.
//
// `time` is the seconds since the clock last started running, read from a monotonic clock at
// each step (0 while stopped). Main thread only.
class StepClock : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(double time READ time NOTIFY timeChanged)

public:
    static constexpr int kStepsPerSecond = 30;

    using QObject::QObject;
    ~StepClock() override;

    [[nodiscard]] bool running() const { return m_running; }
    void setRunning(bool running);
    [[nodiscard]] double time() const { return m_time; }

    // Whether the shared timer runs: only while at least one clock does.
    [[nodiscard]] static bool ticking();

Q_SIGNALS:
    void runningChanged();
    void timeChanged();

private:
    friend class StepTimer;
    void step();

    bool m_running = false;
    double m_time = 0;
    QElapsedTimer m_started;
};

} // namespace daloro
