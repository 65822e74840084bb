/*
 * Ties a clock to a QML engine through a dynamic property and runs the timed "copied" mark on it.
 * CopyFeedback looks its clock up at each start, so a clock set later serves only the starts after
 * it.
 */
#include "ui/ViewClock.h"

#include "core/Clock.h"

#include <QQmlEngine>

namespace daloro {

namespace {

constexpr const char *kEngineProperty = "daloroViewClock";

// Holds an engine's clock as a child of the engine, found by the engine's property.
class ClockHolder : public QObject
{
public:
    ClockHolder(std::shared_ptr<Clock> clock, QObject *parent)
        : QObject(parent)
        , clock(std::move(clock))
    {}
    std::shared_ptr<Clock> clock;
};

std::shared_ptr<Clock> systemClock()
{
    static const auto shared = std::make_shared<SystemClock>();
    return shared;
}

} // namespace

void setViewClock(QQmlEngine &engine, std::shared_ptr<Clock> clock)
{
    // The old holder goes first, as the property keeps just a plain pointer to it; deleting null
    // on the first call does nothing.
    delete engine.property(kEngineProperty).value<QObject *>();
    engine.setProperty(kEngineProperty,
                       QVariant::fromValue<QObject *>(new ClockHolder(std::move(clock), &engine)));
}

std::shared_ptr<Clock> viewClock(const QObject *object)
{
    if (QQmlEngine *engine = object ? qmlEngine(object) : nullptr) {
        // ClockHolder has no Q_OBJECT, so qobject_cast cannot be used; only setViewClock may write
        // this property.
        auto *holder = static_cast<ClockHolder *>(engine->property(kEngineProperty).value<QObject *>());
        if (holder && holder->clock)
            return holder->clock;
    }
    return systemClock();
}

void CopyFeedback::setDuration(int milliseconds)
{
    if (milliseconds == m_duration.count())
        return;
    m_duration = std::chrono::milliseconds(milliseconds);
    Q_EMIT durationChanged();
}

void CopyFeedback::start()
{
    setShown(true);
    const std::shared_ptr<Clock> clock = viewClock(this);
    // With 1000 ms and starts at 0 and 600, the mark hides at 1000; the wait ending at 1600 then
    // changes nothing.
    clock->callAt(clock->now() + std::chrono::duration_cast<Clock::Duration>(m_duration), this,
                  [this] { setShown(false); });
}

void CopyFeedback::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

} // namespace daloro
