#include "net/HttpResponseReader.h"

#include <gtest/gtest.h>

#include <optional>

using namespace daloro;
using Error = HttpResponseReader::Error;

namespace {

struct Outcome
{
    Error error = Error::none;
    bool done = false;
    int status = 0;
    QByteArray body;
    bool keepsConnection = false;
};

// Feeds `wire` to a reader `piece` bytes at a time, as a connection hands it over, then closes the
// connection when `close` says so. `head`: the response answers a HEAD request.
Outcome readWire(const QByteArray &wire, qsizetype piece, bool close, bool head = false)
{
    HttpResponseReader reader(head);
    QByteArray input;
    QByteArray body;
    const auto drain = [&] {
        // The reader stops once after the head, for its caller to look at it.
        for (qsizetype before = -1; before != input.size() && reader.error() == Error::none;) {
            before = input.size();
            reader.read(input, body);
        }
    };
    for (qsizetype at = 0; at < wire.size() && reader.error() == Error::none && !reader.isDone();
         at += piece) {
        input += wire.mid(at, piece);
        drain();
    }
    if (close && reader.error() == Error::none)
        reader.closed();
    return {reader.error(), reader.isDone(), reader.status(), body, reader.keepsConnection()};
}

QByteArray head(const QByteArray &fields)
{
    return "HTTP/1.1 200 OK\r\n" + fields + "\r\n";
}

const QByteArray kChunked = "Transfer-Encoding: chunked\r\n";

// A head of exactly `size` bytes, its blank line included.
QByteArray headOfSize(qsizetype size)
{
    const QByteArray start = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX-Pad: ";
    return start + QByteArray(size - start.size() - 4, 'a') + "\r\n\r\n";
}

QByteArray repeated(const QByteArray &part, int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

// `count` header fields of distinct names, or all of the name `same` when given.
QByteArray fields(qsizetype count, const QByteArray &same = {})
{
    QByteArray out;
    for (qsizetype i = 0; i < count; ++i)
        out += (same.isEmpty() ? "X-F" + QByteArray::number(i) : same) + ": v\r\n";
    return out;
}

} // namespace

// How a response's body is framed, and where it ends, whether the bytes come at once or one by one.
TEST(HttpResponseReader, ReadsEachFramingWhateverPiecesTheBytesComeIn)
{
    const struct
    {
        const char *name;
        QByteArray wire;
        bool close; // the server closes the connection after the bytes
        Outcome expected;
        bool answersHead = false;
    } cases[] = {
        {"Content-Length",
         head("Content-Length: 5\r\n") + "hello",
         false,
         {Error::none, true, 200, "hello", true}},
        {"chunked, with an extension and a trailer field",
         head("Transfer-Encoding: chunked\r\n") +
             "5\r\nhello\r\n6;name=value\r\n world\r\n0\r\nX-Sum: 1\r\n\r\n",
         false,
         {Error::none, true, 200, "hello world", true}},
        {"bare line feeds",
         "HTTP/1.1 201 Created\nContent-Length: 2\n\nok",
         false,
         {Error::none, true, 201, "ok", true}},
        {"an interim response first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n",
         false,
         {Error::none, true, 204, "", true}},
        {"until the close", "HTTP/1.0 200 OK\r\n\r\nbody", true, {Error::none, true, 200, "body", false}},
        {"Connection: close",
         head("Connection: close\r\nContent-Length: 1\r\n") + "x",
         false,
         {Error::none, true, 200, "x", false}},
        {"cut off in the body",
         head("Content-Length: 10\r\n") + "abc",
         true,
         {Error::cutOff, false, 200, "abc", false}},
        {"cut off in the head", "HTTP/1.1 200 OK\r\nContent-", true, {Error::cutOff, false, 200, "", false}},
        {"not HTTP", "garbage\r\n\r\n", false, {Error::badHead, false, 0, "", false}},
        {"a switch of protocols",
         "HTTP/1.1 101 Switching Protocols\r\n\r\n",
         false,
         {Error::badHead, false, 0, "", false}},
        {"lengths that disagree",
         head("Content-Length: 5\r\nContent-Length: 6\r\n") + "hello",
         false,
         {Error::badHead, false, 200, "", false}},
        {"a chunk size that is no number",
         head("Transfer-Encoding: chunked\r\n") + "zz\r\nhello\r\n0\r\n\r\n",
         false,
         {Error::badBody, false, 200, "", false}},
        {"a chunk size of 16 hex digits",
         head(kChunked) + "ffffffffffffffff\r\nhello\r\n0\r\n\r\n",
         false,
         {Error::badBody, false, 200, "", false}},
        {"a chunk size of 16 hex digits, all but one leading zeros",
         head(kChunked) + "0000000000000005\r\nhello\r\n0\r\n\r\n",
         false,
         {Error::none, true, 200, "hello", true}},
        {"a negative Content-Length",
         head("Content-Length: -5\r\n") + "hello",
         false,
         {Error::badHead, false, 200, "", false}},

        // Whether the connection may carry the next request: only when this response's end was
        // certain, and nothing can follow it that the next response would be read from.
        {"Content-Length beside chunked: the chunks frame it, the connection goes",
         head("Content-Length: 100\r\n" + kChunked) + "5\r\nhello\r\n0\r\n\r\n",
         false,
         {Error::none, true, 200, "hello", false}},
        {"a 304 announcing a length has no body, and its connection goes",
         "HTTP/1.1 304 Not Modified\r\nContent-Length: 12\r\n\r\n",
         false,
         {Error::none, true, 304, "", false}},
        {"a 204 announcing chunks has no body, and its connection goes",
         "HTTP/1.1 204 No Content\r\n" + kChunked + "\r\n",
         false,
         {Error::none, true, 204, "", false}},
        {"a 304 announcing nothing keeps it",
         "HTTP/1.1 304 Not Modified\r\nETag: \"a\"\r\n\r\n",
         false,
         {Error::none, true, 304, "", true}},
        {"the answer to a HEAD has no body, and its connection goes",
         head("Content-Length: 5\r\n"),
         false,
         {Error::none, true, 200, "", false},
         true},

        // The head is read strictly where a lenient reading could let a peer slip something past.
        {"a NUL in a field value",
         head(QByteArray("X-A: a\0b\r\n", 10) + "Content-Length: 0\r\n"),
         false,
         {Error::badHead, false, 200, "", false}},
        {"a bare CR in a field value",
         head("X-A: a\rb\r\nContent-Length: 0\r\n"),
         false,
         {Error::badHead, false, 200, "", false}},
        {"a control character in a field value",
         head("Location: /a\x01b\r\nContent-Length: 0\r\n"),
         false,
         {Error::badHead, false, 200, "", false}},
        {"a DEL in the status line",
         "HTTP/1.1 200 O\x7fK\r\nContent-Length: 0\r\n\r\n",
         false,
         {Error::badHead, false, 0, "", false}},
        {"bytes 0x80 to 0xFF and a tab stay allowed",
         head("X-A: caf\xc3\xa9\tb\xff\r\nContent-Length: 2\r\n") + "ok",
         false,
         {Error::none, true, 200, "ok", true}},
        {"a whitespace-led line before the first field",
         "HTTP/1.1 200 OK\r\n X-A: b\r\nContent-Length: 0\r\n\r\n",
         false,
         {Error::badHead, false, 200, "", false}},
        {"a coding other than chunked",
         head("Transfer-Encoding: gzip\r\n") + "body",
         true,
         {Error::badHead, false, 200, "", false}},
        {"chunked after another coding",
         head("Transfer-Encoding: gzip, chunked\r\n") + "0\r\n\r\n",
         false,
         {Error::badHead, false, 200, "", false}},
    };
    for (const auto &c : cases) {
        for (const qsizetype piece : {c.wire.size(), qsizetype(1)}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << piece << "-byte pieces");
            const Outcome got = readWire(c.wire, piece, c.close, c.answersHead);
            EXPECT_EQ(got.error, c.expected.error);
            EXPECT_EQ(got.done, c.expected.done);
            EXPECT_EQ(got.status, c.expected.status);
            EXPECT_EQ(got.body, c.expected.body);
            EXPECT_EQ(got.keepsConnection, c.expected.keepsConnection);
        }
    }
}

// What may come besides the body is bounded, and a reply past a bound fails as soon as it is past,
// however much more the peer would send: a head (interim ones included) or a chunk-size line that
// never ends, a head of too many fields, and chunked framing that carries almost no body.
TEST(HttpResponseReader, FailsAsSoonAsWhatComesBesidesTheBodyIsPastItsBound)
{
    constexpr qsizetype kMax = HttpResponseReader::kMaxHeadBytes;
    constexpr qsizetype kMaxFields = HttpResponseReader::kMaxFields;
    const QByteArray endlessLines =
        "HTTP/1.1 200 OK\r\n" + repeated("X-Filler: " + QByteArray(1012, 'a') + "\r\n", 80);
    const struct
    {
        const char *name;
        QByteArray wire;
        Error expected;
    } cases[] = {
        {"a head at the bound", headOfSize(kMax), Error::none},
        {"a head one byte past it", headOfSize(kMax + 1), Error::headTooLarge},
        {"header lines that never end", endlessLines, Error::headTooLarge},
        {"a header line that never ends", "HTTP/1.1 200 OK\r\nX: " + QByteArray(kMax, 'a'),
         Error::headTooLarge},
        {"a status line that never ends", "HTTP/1.1 200 " + QByteArray(kMax, 'a'), Error::headTooLarge},
        {"interim responses that never end", repeated("HTTP/1.1 100 Continue\r\n\r\n", 4000),
         Error::headTooLarge},
        {"a chunk-size line that never ends",
         head("Transfer-Encoding: chunked\r\n") + "1;" +
             QByteArray(HttpResponseReader::kMaxChunkLineBytes, 'x'),
         Error::badBody},
        {"framing that carries almost no body",
         head("Transfer-Encoding: chunked\r\n") + repeated("1;" + QByteArray(1000, 'x') + "\r\na\r\n", 100),
         Error::badBody},

        // The number of fields in one head, however few bytes they take: whoever copies them pays
        // per field. Folded lines and lines that are no field add none; each head of an interim
        // response has the bound of its own.
        {"as many fields as the bound", head(fields(kMaxFields - 1) + "Content-Length: 0\r\n"), Error::none},
        {"one field more", head(fields(kMaxFields) + "Content-Length: 0\r\n"), Error::headTooLarge},
        {"one field more, all of one name", head(fields(kMaxFields + 1, "Set-Cookie")), Error::headTooLarge},
        {"fields at the bound, with folded lines and lines that are no field",
         head(fields(kMaxFields - 1) + repeated(" folded\r\nno field\r\n", 300) + "Content-Length: 0\r\n"),
         Error::none},
        {"interim responses each at the bound",
         repeated("HTTP/1.1 103 Early Hints\r\n" + fields(kMaxFields) + "\r\n", 3) +
             head(fields(kMaxFields - 1) + "Content-Length: 0\r\n"),
         Error::none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponseReader reader;
        QByteArray input = c.wire;
        QByteArray body;
        reader.read(input, body);
        reader.read(input, body);
        EXPECT_EQ(reader.error(), c.expected);
        // The reader stops where the bound was passed, not at the end of what there was to read.
        EXPECT_LE(c.wire.size() - input.size(), 2 * kMax);
    }
}
