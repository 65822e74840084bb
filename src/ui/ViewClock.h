#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

class QQmlEngine;

namespace daloro {

class Clock;

// The clock a QML engine's views wait on (a copy's feedback, for one): the program's clock, or a
// test's fake one, so that timed view state is driven like every other wait. An engine given none
// waits on the system's clock.
void setViewClock(QQmlEngine &engine, std::shared_ptr<Clock> clock);
// The clock of the engine that made `object`; the system's for an object no engine made.
[[nodiscard]] std::shared_ptr<Clock> viewClock(const QObject *object);

// A "just copied" mark for a view: `start()` shows it, and each start hides it `duration` ms later
// on the view clock by its own wait, none restarting another, so two clicks close together hide it
// `duration` after the first. The waits go with the object.
//
// Main thread.
class CopyFeedback : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    using QObject::QObject;

    [[nodiscard]] int duration() const { return int(m_duration.count()); }
    void setDuration(int milliseconds);
    [[nodiscard]] bool shown() const { return m_shown; }

    Q_INVOKABLE void start();

Q_SIGNALS:
    void durationChanged();
    void shownChanged();

private:
    void setShown(bool shown);

    std::chrono::milliseconds m_duration{1000};
    bool m_shown = false;
};

} // namespace daloro
