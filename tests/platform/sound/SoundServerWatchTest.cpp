#include "SoundServer.h"

#include "core/Clock.h"
#include "platform/PulseServerWatch.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

namespace daloro::test {
namespace {

// No sound server at the address given: the watch says so once, tries again every few seconds on
// its clock without saying it again, and finds the server once it answers.
TEST_F(SoundServerTest, TheWatchSaysWhileNoSoundServerAnswersAndFindsOneThatComes)
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", QByteArray("unix:") + qgetenv("XDG_RUNTIME_DIR") + "/no-such-socket");
    const auto clock = std::make_shared<FakeClock>();
    LogCapture log;
    PulseServerWatch watch(clock);
    EXPECT_EQ(watch.problem(), std::nullopt) << "not known before the first try";
    watch.start();
    const bool failed = waitUntil([&] { return watch.problem().has_value(); });
    const int triesBefore = int(clock->sleeps().size());
    clock->advance(PulseServerWatch::kRetry);
    const bool retried = waitUntil([&] { return int(clock->sleeps().size()) > triesBefore; });
    qputenv("PULSE_SERVER", server);
    ASSERT_TRUE(failed);
    ASSERT_TRUE(retried);
    EXPECT_TRUE(watch.problem()->startsWith(QStringLiteral("No sound server answers")))
        << watch.problem()->toStdString();
    EXPECT_FALSE(watch.problem()->contains(u'\n'));
    EXPECT_EQ(log.lines().filter(QStringLiteral("no sound server answers")).size(), 1);

    clock->advance(PulseServerWatch::kRetry);
    ASSERT_TRUE(waitUntil([&] { return !watch.problem(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("the sound server answers again")));
}

} // namespace
} // namespace daloro::test
