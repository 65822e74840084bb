#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace daloro {

// Reads one HTTP/1.1 response off a connection, as its bytes come, within fixed bounds on what may
// come besides the body: the status line and the header fields (those of interim 1xx responses
// included) take at most kMaxHeadBytes in all, a chunk-size line at most kMaxChunkLineBytes, and
// the chunked framing (size lines, line ends, trailer fields) at most kMaxHeadBytes beyond the
// body's own size. A response that goes past a bound fails at once, whatever the peer goes on
// sending: the bound is on what is read, not on what is kept. The body itself is not bounded here;
// whoever takes it bounds it.
//
// Bodies are framed by Transfer-Encoding: chunked, by Content-Length, or by the close of the
// connection. Line ends may be CRLF or a bare LF. A plain value: one per response.
class HttpResponseReader
{
public:
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    static constexpr qsizetype kMaxChunkLineBytes = 1024;

    enum class Error {
        none,
        headTooLarge, // the head went past kMaxHeadBytes without ending
        badHead,      // no HTTP/1.x status line, a switch of protocols, or an unusable Content-Length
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
    // The final (non-1xx) head has been read.
    [[nodiscard]] bool hasHead() const { return m_hasHead; }
    [[nodiscard]] bool isDone() const { return m_state == State::done; }
    // Any byte of the response has arrived.
    [[nodiscard]] bool hasStarted() const { return m_started; }

    [[nodiscard]] int status() const { return m_status; }
    [[nodiscard]] const QByteArray &reasonPhrase() const { return m_reason; }
    // The header fields of the final head in their order, names as sent.
    [[nodiscard]] const QList<QPair<QByteArray, QByteArray>> &fields() const { return m_fields; }
    // Once done: the connection may carry another request (HTTP/1.1, no "Connection: close", and the
    // body was framed rather than ended by the close).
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
    bool takeLine(QByteArray &input, qsizetype bound, Error error, QByteArray &line);
    void statusLine(const QByteArray &line);
    void fieldLine(const QByteArray &line);
    void headEnded();
    void chunkSizeLine(const QByteArray &line);
    // Counts framing bytes against their bound; false (and failed) past it.
    bool framing(qsizetype bytes);
    void fail(Error error);
    [[nodiscard]] QByteArray field(const QByteArray &lowerCaseName) const;

    bool m_bodiless;
    State m_state = State::statusLine;
    Error m_error = Error::none;
    bool m_started = false;
    bool m_hasHead = false;
    qsizetype m_headBytes = 0;
    int m_status = 0;
    int m_minorVersion = 1;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_fields;
    qint64 m_remaining = 0; // of the Content-Length body or of the current chunk
    qint64 m_bodyBytes = 0; // of a chunked body so far
    qint64 m_framingBytes = 0;
};

} // namespace daloro
