#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace daloro {

// The client's side of the WebSocket wire format (RFC 6455): the key and answer of the opening
// handshake, the frames a client sends (always masked), and a reader of the frames a server sends
// that joins fragments into messages, checks every frame's header before keeping any of its
// payload, and fails with the close code the protocol gives for what went wrong. No extensions and
// no subprotocol are offered, so frames carry none.
namespace WebSocketFrames {

enum Opcode : quint8 {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA,
};

// Close codes this side sends or reads.
inline constexpr int kNormalClosure = 1000;
inline constexpr int kProtocolError = 1002;
inline constexpr int kNoStatusReceived = 1005;
inline constexpr int kAbnormalClosure = 1006;
inline constexpr int kInvalidPayload = 1007;
inline constexpr int kMessageTooBig = 1009;

// A fresh Sec-WebSocket-Key: 16 random bytes in base64.
[[nodiscard]] QByteArray newKey();
// The Sec-WebSocket-Accept a server must answer `key` with.
[[nodiscard]] QByteArray acceptFor(QByteArrayView key);
// One final client frame, its header and masked payload together (one write).
[[nodiscard]] QByteArray clientFrame(Opcode opcode, QByteArrayView payload);
// The payload of a close frame with `code` (none for 1005, which is never sent).
[[nodiscard]] QByteArray closePayload(int code);
// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, nothing cut off.
[[nodiscard]] bool isValidUtf8(QByteArrayView bytes);

// What the server sent, in the order it came.
struct Event
{
    enum class Kind {
        message, // a whole text or binary message
        ping,
        pong,
        close, // the server's close frame: `code` (1005 when it gave none) and `data` its reason
    };
    Kind kind = Kind::message;
    bool text = false;
    QByteArray data;
    int code = kNoStatusReceived;
};

// Reads a server's frames as their bytes come. Messages (text or binary, perhaps in fragments,
// with control frames between them) are kept up to `maxMessageBytes` in all: a frame whose header
// announces more than that fails the connection before any of its payload is kept. A failure is
// final; failure() is then the close code to send (1002, 1007 or 1009) and reason() says why for
// the log. A plain value: one per connection.
class Reader
{
public:
    explicit Reader(qint64 maxMessageBytes);

    // Takes every whole frame from the front of `input` and returns what they carried; a frame not
    // yet whole stays in `input`. Stops at a failure, or after a close frame (nothing after it
    // counts).
    [[nodiscard]] QList<Event> read(QByteArray &input);

    [[nodiscard]] std::optional<int> failure() const { return m_failure; }
    [[nodiscard]] const char *reason() const { return m_reason; }
    // A close frame has been read.
    [[nodiscard]] bool closed() const { return m_closed; }

private:
    void fail(int code, const char *reason);

    qint64 m_maxMessageBytes;
    std::optional<int> m_failure;
    const char *m_reason = "";
    bool m_closed = false;
    // The message being put together from fragments.
    bool m_inMessage = false;
    bool m_messageText = false;
    QByteArray m_message;
};

} // namespace WebSocketFrames
} // namespace daloro
