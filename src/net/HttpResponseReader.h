#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace daloro {

// Reads one HTTP/1.1 response off a connection, as its bytes come, within fixed bounds on what may
// come besides the body: the status line and the header fields (those of interim 1xx responses
// included) take at most kMaxHeadBytes in all, one head holds at most kMaxFields fields (whoever
// takes them pays per field, and no server the program talks to sends more than a few dozen), a
// chunk-size line at most kMaxChunkLineBytes, and
// the chunked framing (size lines, line ends, trailer fields) at most kMaxHeadBytes beyond the
// body's own size. A response that goes past a bound fails at once, whatever the peer goes on
// sending: the bound is on what is read, not on what is kept. The body itself is not bounded here;
// whoever takes it bounds it.
//
// Bodies are framed by Transfer-Encoding: chunked, by Content-Length, or by the close of the
// connection. Line ends may be CRLF or a bare LF. The head is read strictly where a lenient reading
// would let a peer slip something past the caller: a control character other than HTAB in the
// status line or a field (a bare CR or a NUL among them), a whitespace-led line before the first
// field, a transfer coding other than chunked alone, Content-Length fields that disagree or are no
// number all fail the response. A plain value: one per response.
class HttpResponseReader
{
public:
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    static constexpr qsizetype kMaxFields = 256;
    static constexpr qsizetype kMaxChunkLineBytes = 1024;

    enum class Error {
        none,
        headTooLarge, // the head went past kMaxHeadBytes without ending, or past kMaxFields fields
        badHead,      // the head is no HTTP/1.x response head this reader takes (reason() says why)
        badBody,      // broken chunked framing, or framing past its bound
        cutOff,       // the connection closed before the response was whole
    };

    // `bodiless`: the response has no body whatever its head says (the answer to a HEAD request).
    explicit HttpResponseReader(bool bodiless = false);

    // Takes what it can use from the front of `input`: the head, then the body, whose bytes are
    // appended to `body`. Stops at the end of the response (anything after it stays in `input`) or
    // at an error; a part-line that may still complete stays in `input` too.
    void read(QByteArray &input, QByteArray &body);
    // The peer closed the connection: a body read until the close is whole, anything else unfinished
    // is cut off.
    void closed();

    [[nodiscard]] Error error() const { return m_error; }
    // Why the response failed, in a few words for the log ("conflicting Content-Length fields");
    // empty while it has not.
    [[nodiscard]] const char *reason() const { return m_reason; }
    // The final (non-1xx) head has been read.
    [[nodiscard]] bool hasHead() const { return m_hasHead; }
    [[nodiscard]] bool isDone() const { return m_state == State::done; }
    // Any byte of the response has arrived.
    [[nodiscard]] bool hasStarted() const { return m_started; }

    [[nodiscard]] int status() const { return m_status; }
    [[nodiscard]] const QByteArray &reasonPhrase() const { return m_reasonPhrase; }
    // The header fields of the final head in their order, names as sent.
    [[nodiscard]] const QList<QPair<QByteArray, QByteArray>> &fields() const { return m_fields; }
    // Once done: the connection may carry another request. It may when the response is HTTP/1.1
    // without "Connection: close" and its end was certain: a body framed by its length or its
    // chunks, not ended by the close. Never after the answer to a HEAD request or a 204 or 304 whose
    // head announces a body (a server may send that body anyway, and the next response would then
    // begin with it), nor after a head carrying both Transfer-Encoding and Content-Length.
    [[nodiscard]] bool keepsConnection() const;

private:
    enum class State {
        statusLine,
        fields,
        lengthBody,
        chunkSize,
        chunkData,
        chunkEnd,
        trailer,
        untilClose,
        done,
        failed,
    };

    // One line off the front of `input` (without its line end), or false while none is whole; a
    // line longer than `bound` fails with `error` instead.
    bool takeLine(QByteArray &input, qsizetype bound, Error error, const char *reason, QByteArray &line);
    void statusLine(const QByteArray &line);
    void fieldLine(const QByteArray &line);
    void headEnded();
    // The body's framing as the final head gives it (or the failure when it gives none usable).
    void frameBody();
    void chunkSizeLine(const QByteArray &line);
    // Counts framing bytes against their bound; false (and failed) past it.
    bool framing(qsizetype bytes);
    void fail(Error error, const char *reason);
    [[nodiscard]] QByteArray field(const QByteArray &lowerCaseName) const;

    bool m_bodiless;
    State m_state = State::statusLine;
    Error m_error = Error::none;
    const char *m_reason = "";
    bool m_started = false;
    bool m_hasHead = false;
    // The response's end was certain (framed, not the close), and nothing in its head speaks
    // against reusing the connection.
    bool m_reusable = false;
    qsizetype m_headBytes = 0;
    int m_status = 0;
    int m_minorVersion = 1;
    QByteArray m_reasonPhrase;
    QList<QPair<QByteArray, QByteArray>> m_fields;
    qint64 m_remaining = 0; // of the Content-Length body or of the current chunk
    qint64 m_bodyBytes = 0; // of a chunked body so far
    qint64 m_framingBytes = 0;
};

} // namespace daloro
