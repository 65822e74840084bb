#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <utility>

// What the program's HTTP clients (the sign-in service, the backend and the update check) share
// about a reply: which failures are the connection's own, and the bounds on a reply's size and on
// how long one attempt may take.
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

// Prepares a request whose reply Limits is to watch: HTTP/1.1 only. (HttpNetwork, which sends the
// requests of the program's clients, speaks nothing else; the attribute says so to any manager.)
void prepare(QNetworkRequest &request);

// Watches one reply of an HttpNetwork while it arrives: takes its body as it comes, and aborts the
// reply when the body grows (or is announced) beyond `maxBytes`, or when the attempt has lasted
// `maxDuration`; a reply whose head went past HttpNetwork's bound counts as too large as well. Made
// right after the request is sent (on prepare()'s request), on the reply's thread (the main
// thread); the reply must outlive it.
//
// The body is taken as it comes, and the reply holds at most kReadAhead of it untaken (its socket
// holding a bounded amount more): an endless body is cut off at `maxBytes`, and the reply then
// closes its connection at once.
class Limits : public QObject
{
    Q_OBJECT
public:
    enum class Breach {
        none,
        tooLarge,
        tooSlow,
    };

    // How much of the body the reply holds ahead of what has been taken.
    static constexpr qint64 kReadAhead = 256 * 1024;

    Limits(QNetworkReply *reply, qint64 maxBytes, std::chrono::milliseconds maxDuration);

    // Why the reply was aborted, if it was for one of the bounds. Final once the reply has ended.
    [[nodiscard]] Breach breach() const { return m_breach; }
    // The body as it came (all of it once the reply has ended, unless a bound was breached).
    [[nodiscard]] QByteArray takeBody() { return std::exchange(m_body, {}); }

private:
    void take();
    void abort(Breach breach);

    QNetworkReply *m_reply;
    qint64 m_maxBytes;
    QTimer m_deadline;
    QByteArray m_body;
    Breach m_breach = Breach::none;
};

// Sends `body` with `method` through `network`, then overwrites the body's bytes with zeros once
// the reply has finished (or is deleted unfinished): for bodies that carry a password or a token.
// The bytes are overwritten where they lie, whoever shares them. An HttpNetwork's reply keeps a
// copy of its own for a resend and overwrites it when it ends too; the copies on the way out (the
// socket's and the TLS layer's buffers) are freed without being overwritten: nothing here reaches
// them. Main thread.
[[nodiscard]] QNetworkReply *sendSecretBody(QNetworkAccessManager &network, const QNetworkRequest &request,
                                            const QByteArray &method, QByteArray body);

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
