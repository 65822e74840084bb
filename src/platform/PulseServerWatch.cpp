/*
 * Keeps one connection to the sound server and turns its state into an optional problem text. A
 * try either stores its context and clears the problem, or goes through fail(), which sets the
 * text and schedules the next try. A lost connection takes the same path.
 */
#include "platform/PulseServerWatch.h"

#include "core/Log.h"
#include "platform/PulseContext.h"

#include <QPointer>

namespace daloro {

PulseServerWatch::PulseServerWatch(std::shared_ptr<Clock> clock, QObject *parent)
    : SoundServerStatus(parent)
    , m_clock(std::move(clock))
{}

// Defined here, where PulseContext is complete, because the unique_ptr member must be able to
// delete it.
PulseServerWatch::~PulseServerWatch() = default;

void PulseServerWatch::start()
{
    if (std::exchange(m_started, true))
        return;
    m_tasks.add(tryToConnect());
}

QCoro::Task<> PulseServerWatch::tryToConnect()
{
    QPointer<PulseServerWatch> self(this);
    auto context = std::make_unique<PulseContext>();
    auto connecting = context->connect();
    const auto connected = co_await std::move(connecting);
    // The watch may be gone after the wait, so no member is touched before this check.
    if (!self)
        co_return;
    if (!connected) {
        fail(connected.error());
        co_return;
    }
    m_context = std::move(context);
    connect(m_context.get(), &PulseContext::lost, this, [this](int error) {
        // The context goes after the call that reported its loss has returned.
        m_context.release()->deleteLater();
        fail(error);
    });
    // Read before setProblem() clears it; a first try that succeeds logs nothing.
    if (m_problem)
        qCInfo(Log::audio) << "the sound server answers again";
    setProblem(std::nullopt);
}

void PulseServerWatch::fail(int error)
{
    const QString problem = noServerText(PulseContext::describe(error));
    // Compared before setProblem() stores the new text, so the same error repeated at each retry
    // is logged once.
    if (problem != m_problem)
        qCWarning(Log::audio).noquote()
            << QStringLiteral("no sound server answers: connect to sound server failed: %1")
                   .arg(PulseContext::describe(error));
    setProblem(problem);
    retryLater();
}

void PulseServerWatch::retryLater()
{
    m_clock->callAt(m_clock->now() + std::chrono::duration_cast<Clock::Duration>(kRetry), this,
                    [this] { m_tasks.add(tryToConnect()); });
}

void PulseServerWatch::setProblem(const std::optional<QString> &problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    Q_EMIT problemChanged();
}

} // namespace daloro
