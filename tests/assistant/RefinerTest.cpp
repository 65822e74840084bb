/*
 * Tests the race between an assistant call and its time limit, first with scripted operations on a
 * fake clock and then with a real Refiner against the emulated backend. When the limit comes first
 * the operation is cancelled, but the race returns only after the operation has really ended. Time
 * in these races moves only when a test advances the clock, so a 10 second limit costs no waiting.
 * Results arrive through continuations that fill a shared optional, and the tests process events
 * until it has a value.
 */
#include "assistant/Refiner.h"
#include "assistant/BackendTranslator.h"
#include "backend/BackendTestSupport.h"

#include <QCoro/QCoroSignal>
#include <gtest/gtest.h>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

namespace {

using Operation = std::function<QCoro::Task<Result<int, BackendError>>(std::shared_ptr<Cancellation>)>;

// An operation on the fake clock: after `after` it returns `value` or fails with `error`; when
// cancelled it ends at once unless told to ignore cancellation (then it ends at `after` anyway).
struct Scripted
{
    Scripted(Clock::Duration after_, std::optional<BackendError> error_ = std::nullopt,
             bool ignoresCancel_ = false)
        : after(after_)
        , error(std::move(error_))
        , ignoresCancel(ignoresCancel_)
    {}

    // Counted from the moment the operation starts, not from when it was scripted.
    Clock::Duration after = 0s;
    std::optional<BackendError> error;
    bool ignoresCancel = false;
    // Set once it has ended, and whether it saw the cancellation.
    std::shared_ptr<std::optional<bool>> ended = std::make_shared<std::optional<bool>>();

    // The returned function holds a copy of this script, but the copies share ended through its
    // pointer, so the test can read the outcome from its own Scripted.
    Operation operation(std::shared_ptr<FakeClock> clock) const
    {
        // The captures live in the function object and not in the coroutine, so that object has to
        // stay alive until the coroutine has finished.
        return [clock,
                s = *this](std::shared_ptr<Cancellation> cancel) -> QCoro::Task<Result<int, BackendError>> {
            const auto deadline = clock->now() + s.after;
            // A wait can end through the clock or through the cancellation, so the condition is
            // checked again each time. An operation that ignores the cancellation goes round once
            // more and waits for its deadline.
            while (clock->now() < deadline) {
                if (cancel->isCancelled() && !s.ignoresCancel)
                    break;
                auto waiting = waitForSignal(*clock, deadline, cancel.get(), &Cancellation::cancelled);
                co_await std::move(waiting);
            }
            *s.ended = cancel->isCancelled();
            // Comes before the scripted error and the value, so a cancelled operation cannot
            // report either of them.
            if (cancel->isCancelled() && !s.ignoresCancel)
                co_return fail(BackendError::timedOut());
            if (s.error)
                co_return fail(*s.error);
            co_return 7;
        };
    }
};

} // namespace

// Each row gives the outcome, the fake time at which the race returns and whether the operation
// saw a cancellation. The last row is the telling one: the limit of 10s passes, the operation goes
// on until 15s, and the race reports a time-out but only at 15s.
TEST(TimeLimit, TheFirstToEndDecidesAndTheRaceReturnsOnlyOnceTheOperationHasEnded)
{
    const BackendError refused(429, QStringLiteral("RATE_LIMITED"), QStringLiteral("Slow down."));
    struct Case
    {
        const char *name;
        Scripted script;
        std::optional<int> value;
        std::optional<AssistantCallError> error;
        Clock::Duration returnsAt;
        bool sawCancel;
    };
    const Case cases[] = {
        {"result first", Scripted(1s), 7, std::nullopt, 1s, false},
        {"own error first", Scripted(0s, refused), std::nullopt, AssistantCallError(refused), 0s, false},
        {"limit first", Scripted(1h), std::nullopt, AssistantCallError(RefinerError::timedOut), 10s, true},
        {"limit first, cancellation ignored", Scripted(15s, std::nullopt, true), std::nullopt,
         AssistantCallError(RefinerError::timedOut), 15s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new clock for each row, since the times are compared from zero.
        auto clock = std::make_shared<FakeClock>();
        // Shared with the continuation, so the place for the result exists for as long as either
        // side needs it.
        auto result = std::make_shared<std::optional<Result<int, AssistantCallError>>>();
        auto racing = withTimeout<int>(clock, 10s, c.script.operation(clock)).then([result](auto r) {
            result->emplace(std::move(r));
        });
        // Time moves from one deadline to the next, each waiter running before the clock moves on.
        for (int step = 0; step < 20 && !result->has_value(); ++step) {
            QCoreApplication::processEvents();
            // The clock stands still once there is a result, otherwise the check of the return
            // time below would see a later moment. The loop is limited to 20 steps, so a race that
            // does not end fails the test instead of hanging it.
            if (!result->has_value())
                clock->advanceToNext();
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(result->has_value());
        const Result<int, AssistantCallError> &outcome = **result;
        if (c.value) {
            ASSERT_TRUE(outcome);
            EXPECT_EQ(*outcome, *c.value);
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error(), *c.error);
        }
        EXPECT_EQ(clock->now(), c.returnsAt);
        // A value here proves that the operation had ended by the time the race returned.
        ASSERT_TRUE(c.script.ended->has_value());
        EXPECT_EQ(**c.script.ended, c.sawCancel);
    }
    EXPECT_EQ(AssistantCallError(RefinerError::timedOut).message(), QStringLiteral("The request timed out."));
}

namespace {

// Access tokens whose forced renewal is held until the gate opens; every request that needs the
// renewal waits on the same one.
class GatedTokens final : public QObject
{
    Q_OBJECT
public:
    BackendClient::TokenProvider provider()
    {
        // Captures a QPointer, which becomes null if the object is destroyed, instead of a bare
        // pointer.
        return [self = QPointer<GatedTokens>(this)](bool force) { return next(self, force); };
    }

    void open()
    {
        // Set before the signal is sent, so a renewal asked for later does not wait for a signal
        // that has already gone by.
        m_open = true;
        Q_EMIT opened();
    }

    // Counts forced requests only. It goes up before the wait, so a test can tell that a request
    // has reached the gate.
    int renewalsAsked = 0;

Q_SIGNALS:
    void opened();

private:
    // A static function with the pointer as a parameter: the coroutine keeps its own copy and does
    // not depend on the lambda that started it.
    static QCoro::Task<Result<QString, AuthError>> next(QPointer<GatedTokens> self, bool force)
    {
        if (force) {
            ++self->renewalsAsked;
            if (!self->m_open)
                co_await qCoro(self.data(), &GatedTokens::opened);
        }
        // The token is valid for another 3600 seconds, so its expiry does not call for a renewal
        // during the test. The "renewed" claim makes the token after the gate differ from the
        // first one.
        co_return QString::fromLatin1(
            emu::signJwt(QJsonObject{{QStringLiteral("sub"), QStringLiteral("user-1")},
                                     {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 3600},
                                     {QStringLiteral("renewed"), force}},
                         emu::kDefaultJwtSecret));
    }

    bool m_open = false;
};

} // namespace

// Two requests are held at the same gate when the refine runs out of time. Cancelling it must not
// take the renewal away from the catch-up, which still needs the new token.
TEST_F(BackendTest, ARefineThatLosesItsRaceDuringARenewalLeavesTheRenewalToTheOtherRequests)
{
    GatedTokens tokens;
    const BackendClient gated(emulator.baseUrl(), tokens.provider(), QStringLiteral("DEVICE-1"));
    const auto translator = std::make_shared<BackendTranslator>(gated);
    // One 401 for each path: the first attempt of both calls is refused, and a second attempt
    // would get the normal answer.
    emulator.script(QStringLiteral("/v1/translate"), emu::BackendEmulator::unauthorized());
    emulator.script(QStringLiteral("/v1/catch-up"), emu::BackendEmulator::unauthorized());

    auto clock = std::make_shared<FakeClock>();
    const Refiner refiner{translator, clock, 10s};
    TranslationContext context;
    auto refinedResult = std::make_shared<std::optional<Result<RefinedTranslation, AssistantCallError>>>();
    auto refining =
        refiner.refine(QStringLiteral("hola"), QStringLiteral("Bo"), context).then([refinedResult](auto r) {
            refinedResult->emplace(std::move(r));
        });
    auto caughtUp = std::make_shared<std::optional<Result<CatchUpSummary, BackendError>>>();
    auto catchingUp = translator
                          ->catchUp({ContextPair{QStringLiteral("Bo"), QStringLiteral("uno"), QString()}},
                                    MeetingLanguage::spanish, MeetingLanguage::english, {}, QString())
                          .then([caughtUp](auto r) { caughtUp->emplace(std::move(r)); });

    // Both got their 401 and wait on the one renewal.
    ASSERT_TRUE(waitUntil([&] { return tokens.renewalsAsked == 2; }));
    // Reaches the refine's limit exactly. The catch-up has no part in this clock and goes on
    // waiting.
    clock->advance(10s);
    QCoreApplication::processEvents();
    // The refine lost, but its operation still waits for the renewal: the race has not returned.
    EXPECT_FALSE(refinedResult->has_value());

    // Lets both go on. The refine can now end and report its time-out, and the catch-up repeats
    // its request.
    tokens.open();
    ASSERT_TRUE(waitUntil([&] { return refinedResult->has_value() && caughtUp->has_value(); }));
    ASSERT_FALSE(**refinedResult);
    EXPECT_TRUE((*refinedResult)->error().isTimeout());
    ASSERT_TRUE(**caughtUp) << (*caughtUp)->error().message().toStdString();
    // The cancelled refine sent nothing after the renewal; the catch-up went through with it.
    EXPECT_EQ(emulator.requests(QStringLiteral("/v1/translate")).size(), 1);
    // The refused attempt and the one with the renewed token.
    EXPECT_EQ(emulator.requests(QStringLiteral("/v1/catch-up")).size(), 2);
}

TEST_F(BackendTest, ARefineThatOutlastsItsLimitAbortsItsRequestAtTheLimit)
{
    // The request's own time-out is far beyond the wait below: only the abort can end it there.
    const BackendClient patient(emulator.baseUrl(), tokens.provider(), QStringLiteral("DEVICE-1"));
    BackendTranslator::Timeouts timeouts;
    // Ten real minutes, whereas the limit of 10s runs on the fake clock.
    timeouts.translate = std::chrono::minutes(10);
    const auto translator = std::make_shared<BackendTranslator>(patient, timeouts);
    emulator.script(QStringLiteral("/v1/translate"), emu::Behaviour::silence());
    auto clock = std::make_shared<FakeClock>();
    const Refiner refiner{translator, clock, 10s};
    auto result = std::make_shared<std::optional<Result<RefinedTranslation, AssistantCallError>>>();
    auto refining = refiner.refine(QStringLiteral("hola"), QStringLiteral("Bo"), TranslationContext())
                        .then([result](auto r) { result->emplace(std::move(r)); });
    // The request has to be on its way before the clock moves, otherwise the limit could pass with
    // nothing to abort.
    ASSERT_TRUE(waitUntil([&] { return emulator.requests(QStringLiteral("/v1/translate")).size() == 1; }));
    clock->advance(10s);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    ASSERT_FALSE(**result);
    EXPECT_EQ((*result)->error().message(), QStringLiteral("The request timed out."));
}

#include "RefinerTest.moc"
