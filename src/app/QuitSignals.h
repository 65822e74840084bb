#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace daloro {

// Turns SIGINT and SIGTERM into a Qt signal on the main thread, so that a terminal's Ctrl+C or a
// session manager's request ends the program through its normal quit path. The handler only
// writes one byte into a pipe; the reading side emits requested() from the event loop.
// One instance per process (it owns the handlers while it lives). Main thread.
class QuitSignals final : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

Q_SIGNALS:
    // Emitted once per signal received; `number` is the signal.
    void requested(int number);

private:
    void drain();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace daloro
