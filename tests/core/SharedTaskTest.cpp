#include "core/SharedTask.h"

#include "support/Wait.h"

#include <QCoro/QCoroSignal>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace daloro {
namespace {

// A result the test hands out when it chooses.
class Gate : public QObject
{
    Q_OBJECT
public:
    void open(int value)
    {
        m_value = value;
        Q_EMIT opened();
    }
    [[nodiscard]] int value() const { return m_value; }

Q_SIGNALS:
    void opened();

private:
    int m_value = 0;
};

// A task that counts its runs and ends with the gate's value once the gate opens.
QCoro::Task<int> gated(Gate *gate, int *runs)
{
    ++*runs;
    co_await qCoro(gate, &Gate::opened);
    co_return gate->value();
}

QCoro::Task<int> immediate(int value)
{
    co_return value;
}

TEST(SharedTaskTest, EveryJoinerGetsTheResultOfTheOneRun)
{
    Gate gate;
    int runs = 0;
    SharedTask<int> shared;
    EXPECT_FALSE(shared.running());
    shared.start(gated(&gate, &runs));
    EXPECT_TRUE(shared.running());
    auto first = shared.join();
    auto second = shared.join();
    gate.open(7);
    EXPECT_EQ(test::runTask(std::move(first)), 7);
    EXPECT_EQ(test::runTask(std::move(second)), 7);
    EXPECT_FALSE(shared.running());
    // Joining a finished run gives its result without a new run.
    EXPECT_EQ(test::runTask(shared.join()), 7);
    EXPECT_EQ(runs, 1);

    // The next start is a new run with its own result.
    shared.start(gated(&gate, &runs));
    auto third = shared.join();
    gate.open(8);
    EXPECT_EQ(test::runTask(std::move(third)), 8);
    EXPECT_EQ(runs, 2);

    // A task that never waits has finished by the time start() returns.
    shared.start(immediate(9));
    EXPECT_FALSE(shared.running());
    EXPECT_EQ(test::runTask(shared.join()), 9);
}

TEST(SharedTaskTest, JoinersOutliveTheSharedTask)
{
    Gate gate;
    int runs = 0;
    auto shared = std::make_unique<SharedTask<int>>();
    shared->start(gated(&gate, &runs));
    auto joiner = shared->join();
    shared.reset();
    gate.open(3);
    EXPECT_EQ(test::runTask(std::move(joiner)), 3);
}

} // namespace
} // namespace daloro

#include "SharedTaskTest.moc"
