#pragma once

#include <QObject>

#include <memory>

namespace daloro {

// A one-way cancellation flag that a caller shares with the work it started: the caller cancels,
// the work checks isCancelled() between its steps and may react to cancelled() at once (a network
// request aborts its reply). Main thread.
class Cancellation final : public QObject
{
    Q_OBJECT
public:
    [[nodiscard]] static std::shared_ptr<Cancellation> make() { return std::make_shared<Cancellation>(); }

    [[nodiscard]] bool isCancelled() const { return m_cancelled; }
    // Emits cancelled() once, on the first call.
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        Q_EMIT cancelled();
    }

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

} // namespace daloro
