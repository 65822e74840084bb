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
// connection when `close` says so.
Outcome readWire(const QByteArray &wire, qsizetype piece, bool close)
{
    HttpResponseReader reader;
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
    };
    for (const auto &c : cases) {
        for (const qsizetype piece : {c.wire.size(), qsizetype(1)}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << piece << "-byte pieces");
            const Outcome got = readWire(c.wire, piece, c.close);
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
// never ends, and chunked framing that carries almost no body.
TEST(HttpResponseReader, FailsAsSoonAsWhatComesBesidesTheBodyIsPastItsBound)
{
    constexpr qsizetype kMax = HttpResponseReader::kMaxHeadBytes;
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
