#pragma once

#include <QAnimationDriver>
#include <QCoreApplication>

namespace daloro::test {

// Qt Quick's animations on a clock of the test's own while it lives: they move only when step() is
// called, 16 ms at a time, whatever the machine's load. A picture of a moment of a motion taken on
// the wall clock could miss the motion wholly on a busy machine (a late frame jumps to its end), and
// a check of every moment of a motion could see only some of them.
class SteppedAnimations : public QAnimationDriver
{
public:
    SteppedAnimations() { install(); }
    ~SteppedAnimations() override { uninstall(); }
    SteppedAnimations(const SteppedAnimations &) = delete;
    SteppedAnimations &operator=(const SteppedAnimations &) = delete;

    qint64 elapsed() const override { return now; }

    // Lets what is queued happen, then moves the clock on by a frame, until `done` holds; at most
    // `frames` frames.
    template<typename Done> [[nodiscard]] bool stepUntil(Done done, int frames = 300)
    {
        for (int frame = 0; frame < frames; ++frame) {
            QCoreApplication::processEvents();
            if (done())
                return true;
            now += 16;
            advance();
        }
        QCoreApplication::processEvents();
        return done();
    }

private:
    qint64 now = 0;
};

} // namespace daloro::test
