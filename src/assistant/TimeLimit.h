#pragma once

#include "backend/BackendError.h"
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/Result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace daloro {

// The one error a time limit raises itself.
enum class RefinerError { timedOut };

// "The request timed out."
[[nodiscard]] QString message(RefinerError error);

// What a time-limited assistant call fails with: the call's own error, unchanged, or the limit.
class AssistantCallError
{
public:
    AssistantCallError(BackendError error)
        : m_error(std::move(error))
    {}
    AssistantCallError(RefinerError error)
        : m_error(error)
    {}

    [[nodiscard]] bool isTimeout() const { return std::holds_alternative<RefinerError>(m_error); }
    // The backend's error; none for the time limit.
    [[nodiscard]] const BackendError *backendError() const { return std::get_if<BackendError>(&m_error); }
    [[nodiscard]] QString message() const;

    bool operator==(const AssistantCallError &) const = default;

private:
    std::variant<BackendError, RefinerError> m_error;
};

namespace detail {

// Tells a race that its operation has ended.
class RaceRelay final : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void settled();
};

} // namespace detail

// Runs `operation` against `limit` on `clock`: its result or its own error when it ends first;
// RefinerError::timedOut when the limit passes first, after which the operation is cancelled
// through the Cancellation it was given (a backend request aborts) and awaited: the race returns
// only once the operation has ended, and what it ended with is discarded.
//
// Main thread. The operation works on copies of what it needs: it may outlive its caller's frame
// only until it sees the cancellation.
template<typename T>
QCoro::Task<Result<T, AssistantCallError>>
withTimeout(std::shared_ptr<const Clock> clock, Clock::Duration limit,
            std::function<QCoro::Task<Result<T, BackendError>>(std::shared_ptr<Cancellation>)> operation)
{
    const auto cancel = Cancellation::make();
    const auto relay = std::make_shared<detail::RaceRelay>();
    const auto outcome = std::make_shared<std::optional<Result<T, BackendError>>>();
    const auto deadline = clock->now() + limit;

    // The operation's child task: parameters only (no captures), so its frame owns what it uses.
    auto child = [](std::function<QCoro::Task<Result<T, BackendError>>(std::shared_ptr<Cancellation>)> op,
                    std::shared_ptr<Cancellation> token, std::shared_ptr<detail::RaceRelay> done,
                    std::shared_ptr<std::optional<Result<T, BackendError>>> out) -> QCoro::Task<void> {
        auto running = op(std::move(token));
        auto result = co_await std::move(running);
        out->emplace(std::move(result));
        Q_EMIT done->settled();
    }(std::move(operation), cancel, relay, outcome);

    if (!outcome->has_value()) {
        auto racing = waitForSignal(*clock, deadline, relay.get(), &detail::RaceRelay::settled);
        co_await std::move(racing);
    }
    if (outcome->has_value()) {
        auto result = std::move(**outcome);
        if (!result)
            co_return fail(AssistantCallError(result.error()));
        co_return std::move(result).value();
    }

    cancel->cancel();
    while (!outcome->has_value()) {
        auto ending = waitForSignal(*clock, Clock::kNever, relay.get(), &detail::RaceRelay::settled);
        co_await std::move(ending);
    }
    co_return fail(AssistantCallError(RefinerError::timedOut));
}

} // namespace daloro
