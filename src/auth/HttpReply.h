#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

// What the HTTP clients of the sign-in service and of the backend share about a reply: which
// failures are the connection's own, and the bounds on a reply's size and on how long one attempt
// may take. (This library is the lowest that speaks HTTP; the backend client links it.)
namespace daloro::HttpReply {

// Failures of the connection itself (network layer and proxy), as opposed to an HTTP answer that
// Qt also reports as an error (a 404, an unfollowed redirect, ...).
[[nodiscard]] bool isTransportError(QNetworkReply::NetworkError error);

// Deletes a reply on the next event-loop turn, whatever path the coroutine leaves by.
struct Deleter
{
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};
using Ptr = std::unique_ptr<QNetworkReply, Deleter>;

// How long one attempt may take in all, given its inactivity time-out: a service that trickles a
// byte now and then never trips the inactivity time-out, and is cut off by this.
[[nodiscard]] constexpr std::chrono::milliseconds attemptDuration(std::chrono::milliseconds inactivity)
{
    return inactivity * 4;
}

// Watches one reply while it arrives and aborts it when its body grows (or is announced) beyond
// `maxBytes`, or when the attempt has lasted `maxDuration`. Made right after the request is sent,
// on the reply's thread (the main thread); the reply must outlive it.
class Limits : public QObject
{
    Q_OBJECT
public:
    enum class Breach {
        none,
        tooLarge,
        tooSlow,
    };

    Limits(QNetworkReply *reply, qint64 maxBytes, std::chrono::milliseconds maxDuration);

    // Why the reply was aborted, if it was for one of the bounds.
    [[nodiscard]] Breach breach() const { return m_breach; }

private:
    void check();
    void abort(Breach breach);

    QNetworkReply *m_reply;
    qint64 m_maxBytes;
    QTimer m_deadline;
    Breach m_breach = Breach::none;
};

// Awaits the end of a reply: `HttpReply::Finished ending(reply); co_await ending;` (a named
// variable: see the co_await note in the README). Awaiting the reply through QCoro instead leaves a
// connection to its finished() that outlives the wait, and an aborted reply can report its end again
// afterwards, which resumed a coroutine that had already ended. This connection goes with the first
// end and, at the latest, with the awaiting frame, which holds its context. Main thread.
class Finished
{
public:
    explicit Finished(QNetworkReply *reply)
        : m_reply(reply)
    {}

    [[nodiscard]] bool await_ready() const { return m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        m_context = std::make_shared<QObject>();
        QObject *context = m_context.get();
        QNetworkReply *reply = m_reply;
        QObject::connect(reply, &QNetworkReply::finished, context, [reply, context, awaiting] {
            QObject::disconnect(reply, &QNetworkReply::finished, context, nullptr);
            awaiting.resume();
        });
    }
    void await_resume() const {}

private:
    QNetworkReply *m_reply;
    // The connection's context, kept by the awaiter in the waiting frame.
    std::shared_ptr<QObject> m_context;
};

} // namespace daloro::HttpReply
