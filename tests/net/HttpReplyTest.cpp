#include "net/HttpReply.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using namespace daloro;

namespace {

// A reply whose end is reported by hand, as often as the test likes.
class ScriptedReply final : public QNetworkReply
{
public:
    void end()
    {
        setFinished(true);
        Q_EMIT finished();
    }
    void abort() override {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

QCoro::Task<void> awaitEnd(QNetworkReply *reply, int *resumed)
{
    HttpReply::Finished ending(reply);
    co_await ending;
    ++*resumed;
}

// An aborted reply can report its end a second time; the coroutine that awaited the first one has
// ended by then and must not be resumed again (that jumped into a freed frame).
TEST(HttpReplyFinished, ResumesItsCoroutineOnceHoweverOftenTheReplyEnds)
{
    ScriptedReply reply;
    int resumed = 0;
    awaitEnd(&reply, &resumed);
    EXPECT_EQ(resumed, 0);
    reply.end();
    EXPECT_EQ(resumed, 1);
    reply.end();
    EXPECT_EQ(resumed, 1);

    // A reply that has already ended does not suspend the coroutine at all.
    awaitEnd(&reply, &resumed);
    EXPECT_EQ(resumed, 2);
}

} // namespace
