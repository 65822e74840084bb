#pragma once

// Qt first: moc cannot parse <concepts>, which Result.h pulls in, before a Qt header has set it up.
#include <QCoro/QCoroTask>
#include <QObject>

#include "core/Clock.h"
#include "core/SoundServerStatus.h"
#include "core/TaskSet.h"

#include <chrono>
#include <memory>
#include <optional>

namespace daloro {

class PulseContext;

// Whether the sound server (PulseAudio, or PipeWire through pipewire-pulse) answers, kept current
// from start() on: one connection is made and kept, so that its loss is known at once; while none
// can be made, another try follows every kRetry on the injected clock, so that a server started
// later is found. Each change is logged once, in the "audio" category.
//
// Main thread; the connection's callbacks reach it as queued calls (PulseContext). The clock
// outlives this object.
class PulseServerWatch final : public SoundServerStatus
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRetry{5};

    explicit PulseServerWatch(std::shared_ptr<Clock> clock, QObject *parent = nullptr);
    ~PulseServerWatch() override;

    // Makes the first try; later calls do nothing.
    void start();
    [[nodiscard]] std::optional<QString> problem() const override { return m_problem; }

private:
    QCoro::Task<> tryToConnect();
    void retryLater();
    void fail(int error);
    void setProblem(const std::optional<QString> &problem);

    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<PulseContext> m_context;
    std::optional<QString> m_problem;
    bool m_started = false;
    // Goes first: a try still under way ends without touching this object.
    TaskSet m_tasks;
};

} // namespace daloro
