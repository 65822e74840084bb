#include "app/AfterFirstFrame.h"
#include "core/Clock.h"

#include "support/Wait.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

namespace {

constexpr auto kLimit = 2s;

struct Held
{
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    AfterFirstFrame later{clock, kLimit};
    QStringList ran;

    void add(const QString &name)
    {
        later.add([this, name] { ran.append(name); });
    }
};

} // namespace

// The window is shown before the work is let go, and the work goes only once the window has drawn:
// in the order it was added, and every piece of it.
TEST(AfterFirstFrame, HoldsTheWorkUntilTheFirstWindowHasDrawnThenRunsItInOrder)
{
    Held held;
    held.add(QStringLiteral("tray"));
    held.add(QStringLiteral("keyring"));
    held.later.start();
    QCoreApplication::processEvents();
    EXPECT_TRUE(held.ran.isEmpty()) << "nothing was drawn yet";

    QQuickWindow window;
    window.resize(120, 80);
    QSignalSpy drawn(&window, &QQuickWindow::frameSwapped);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return held.later.done(); }));
    EXPECT_GE(drawn.count(), 1);
    EXPECT_EQ(held.ran, (QStringList{QStringLiteral("tray"), QStringLiteral("keyring")}));

    // Once it has run, later work runs at once, and nothing runs twice.
    held.add(QStringLiteral("late"));
    window.update();
    ASSERT_TRUE(drawn.wait(5000));
    EXPECT_EQ(held.ran,
              (QStringList{QStringLiteral("tray"), QStringLiteral("keyring"), QStringLiteral("late")}));
}

// Without a frame (no window, or one that never draws) the work still runs once the limit has passed
// on the clock, and not before.
TEST(AfterFirstFrame, RunsTheWorkAfterTheLimitWhenNoFrameComes)
{
    Held held;
    held.add(QStringLiteral("tray"));
    held.add(QStringLiteral("updates"));
    held.later.start();
    held.clock->advance(kLimit - 1ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(held.ran.isEmpty());
    held.clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return held.later.done(); }));
    EXPECT_EQ(held.ran, (QStringList{QStringLiteral("tray"), QStringLiteral("updates")}));
}

// Something that needs the held work before the frame (a request that depends on it) runs it all at
// once, in order, also when it asks from within a piece of that work; the frame then runs nothing
// again.
TEST(AfterFirstFrame, RunNowRunsWhatIsHeldInOrderOnce)
{
    for (const bool fromWithin : {false, true}) {
        SCOPED_TRACE(fromWithin ? "asked from within the first piece" : "asked before the frame");
        Held held;
        held.later.add([&] {
            held.ran.append(QStringLiteral("first"));
            if (fromWithin)
                held.later.runNow();
        });
        held.add(QStringLiteral("second"));
        held.add(QStringLiteral("third"));
        held.later.start();
        if (!fromWithin)
            held.later.runNow();
        else
            held.clock->advance(kLimit);
        ASSERT_TRUE(waitUntil([&] { return held.later.done(); }));
        EXPECT_EQ(held.ran,
                  (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));

        QQuickWindow window;
        window.resize(120, 80);
        QSignalSpy drawn(&window, &QQuickWindow::frameSwapped);
        window.show();
        ASSERT_TRUE(drawn.wait(5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(held.ran.size(), 3);
    }
}
