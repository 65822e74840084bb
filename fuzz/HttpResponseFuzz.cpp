// Feeds arbitrary bytes to the HTTP client's response reader as a connection would hand them over:
// once whole, and once cut into pieces of sizes the input chooses, then the close of the
// connection when the input asks for it. The reader must come to the same outcome either way
// (status, fields, body, error and its reason, whether the connection may carry another request,
// what it left unread), and hold its bounds. Any crash, sanitizer report or broken invariant below
// is a finding.

#include "FuzzCheck.h"
#include "net/HttpResponseReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace daloro;
using daloro::fuzz::check;

namespace {

struct Outcome
{
    HttpResponseReader::Error error = HttpResponseReader::Error::none;
    QByteArray reason;
    bool started = false;
    bool hasHead = false;
    bool done = false;
    int status = 0;
    QByteArray reasonPhrase;
    QList<QPair<QByteArray, QByteArray>> fields;
    QByteArray body;
    bool keepsConnection = false;
    QByteArray unread; // after the end of the response, or never fed to the reader

    bool operator==(const Outcome &) const = default;
};

// Runs the reader until it takes no more of `input` (it stops once after the head by design).
void drain(HttpResponseReader &reader, QByteArray &input, QByteArray &body)
{
    for (qsizetype before = -1;
         before != input.size() && reader.error() == HttpResponseReader::Error::none && !reader.isDone();) {
        before = input.size();
        reader.read(input, body);
    }
}

// `wire` fed in pieces whose sizes come from `seed` (all of it at once for seed 0).
Outcome readWire(const QByteArray &wire, bool bodiless, bool close, uint32_t seed)
{
    HttpResponseReader reader(bodiless);
    QByteArray input;
    QByteArray body;
    qsizetype at = 0;
    while (at < wire.size() && reader.error() == HttpResponseReader::Error::none && !reader.isDone()) {
        qsizetype piece = wire.size();
        if (seed != 0) {
            seed = seed * 1103515245u + 12345u;
            piece = qsizetype((seed >> 16) % 97) + 1;
        }
        input += wire.mid(at, piece);
        at += piece;
        drain(reader, input, body);
    }
    if (close && reader.error() == HttpResponseReader::Error::none && !reader.isDone())
        reader.closed();
    Outcome out;
    out.error = reader.error();
    out.reason = reader.reason();
    out.started = reader.hasStarted();
    out.hasHead = reader.hasHead();
    out.done = reader.isDone();
    out.status = reader.status();
    out.reasonPhrase = reader.reasonPhrase();
    out.fields = reader.fields();
    out.body = body;
    out.keepsConnection = reader.keepsConnection();
    out.unread = input + wire.mid(at);
    return out;
}

bool holdsControl(const QByteArray &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return (uchar(c) < 0x20 && c != '\t') || uchar(c) == 0x7f; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte: whether the response answers a HEAD and whether the connection closes after
    // the bytes; the next four: how the bytes are cut.
    if (size < 5)
        return 0;
    const bool bodiless = (data[0] & 1) != 0;
    const bool close = (data[0] & 2) != 0;
    uint32_t seed = 0;
    std::memcpy(&seed, data + 1, sizeof seed);
    const QByteArray wire = fuzz::input(data + 5, size - 5);

    const Outcome whole = readWire(wire, bodiless, close, 0);
    const Outcome pieces = readWire(wire, bodiless, close, seed | 1);
    check(whole == pieces);

    check((whole.error == HttpResponseReader::Error::none) == whole.reason.isEmpty());
    check(!(whole.done && whole.error != HttpResponseReader::Error::none));
    check(!whole.keepsConnection || (whole.done && !bodiless));
    check(whole.body.size() <= wire.size());
    check(!bodiless || whole.body.isEmpty());
    // What reaches the caller of the head holds no control character but HTAB.
    check(!holdsControl(whole.reasonPhrase));
    for (const auto &[name, value] : whole.fields)
        check(!holdsControl(name) && !holdsControl(value));
    if (whole.hasHead)
        check(whole.status >= 200 && whole.status <= 999);
    return 0;
}
