/*
 * Builds and parses WebSocket frames as plain byte arrays, with no socket or I/O of its own. The
 * handshake helpers pair up: the key from newKey goes out in the request, and acceptFor turns the
 * same key into the answer to compare with. clientFrame wraps one payload per call, while
 * Reader::read walks a caller-owned buffer and carries message fragments and its end state from
 * call to call. Close codes and text pass through the same validity checks whether a frame arrives
 * whole or in pieces.
 */
#include "speech/WebSocketFrames.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtEndian>

namespace daloro::WebSocketFrames {

namespace {

// Tests the top bit of the four-bit opcode, so 0x8 to 0xF count as control. That includes values
// with no meaning here, such as 0xB, which read() rejects itself.
bool isControl(quint8 opcode)
{
    return (opcode & 0x8) != 0;
}

// Close codes a peer may send (RFC 6455 §7.4): the defined ones it may put in a frame, and those
// left to registered and private use.
bool isSendableCloseCode(int code)
{
    if (code >= 3000 && code <= 4999)
        return true;
    // 1005 and 1006 fall to the default: they only report locally that no code or no close frame
    // came, so a peer may not put them in a frame.
    switch (code) {
    case 1000:
    case 1001:
    case 1002:
    case 1003:
    case 1007:
    case 1008:
    case 1009:
    case 1010:
    case 1011:
    case 1012:
    case 1013:
    case 1014:
        return true;
    default:
        return false;
    }
}

} // namespace

QByteArray newKey()
{
    QByteArray bytes(16, Qt::Uninitialized);
    // Four 32-bit words fill exactly the 16 bytes; the count and the size must change together, as
    // the array starts uninitialized.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 4);
    return bytes.toBase64();
}

QByteArray acceptFor(QByteArrayView key)
{
    static constexpr QByteArrayView kGuid("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // The key goes in as its base64 text, not decoded, and before the GUID; another order or form
    // gives a different digest.
    hash.addData(key);
    hash.addData(kGuid);
    return hash.result().toBase64();
}

QByteArray clientFrame(Opcode opcode, QByteArrayView payload)
{
    const qsizetype length = payload.size();
    QByteArray frame;
    // 14 is the largest header: 2 fixed bytes, 8 of extended length and 4 of mask.
    frame.reserve(14 + length);
    frame.append(char(0x80 | opcode));
    // The shortest length form that fits is used. A payload of 300 bytes gives 0xFE (mask bit and
    // 126), then 0x01 0x2C.
    if (length < 126) {
        frame.append(char(0x80 | length));
    } else if (length <= 0xFFFF) {
        frame.append(char(0x80 | 126));
        char size[2];
        qToBigEndian(quint16(length), size);
        frame.append(size, 2);
    } else {
        frame.append(char(0x80 | 127));
        char size[8];
        qToBigEndian(quint64(length), size);
        frame.append(size, 8);
    }
    // The mask keeps what a page's script makes a browser send from being read as something else
    // by a proxy on the way; it must be unpredictable, so it comes from the system's generator.
    char mask[4];
    qToUnaligned(QRandomGenerator::system()->generate(), mask);
    frame.append(mask, 4);
    const qsizetype start = frame.size();
    frame.append(payload.data(), length);
    // Taken after the last append, since an append may move the buffer. The payload is masked in
    // the frame's own copy, so the caller's bytes stay as they were.
    char *out = frame.data() + start;
    for (qsizetype i = 0; i < length; ++i)
        out[i] = char(out[i] ^ mask[i & 3]);
    return frame;
}

QByteArray closePayload(int code)
{
    if (code == kNoStatusReceived)
        return {};
    char bytes[2];
    qToBigEndian(quint16(code), bytes);
    return QByteArray(bytes, 2);
}

bool isValidUtf8(QByteArrayView bytes)
{
    const auto *at = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = at + bytes.size();
    while (at < end) {
        const unsigned char lead = *at;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        int more = 0;
        // The bounds of the second byte, which rule out overlong forms, surrogates and code points
        // past U+10FFFF; every later byte is 0x80 to 0xBF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // Leads 0xC0 and 0xC1 are left out because they could only start overlong forms; a stray
        // continuation byte also ends in the final else.
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // Needs the lead and all its followers: with more = 2, two remaining bytes are too few.
        // This must precede the reads of at[1] and beyond.
        if (end - at <= more)
            return false;
        if (at[1] < low || at[1] > high)
            return false;
        for (int i = 2; i <= more; ++i) {
            if (at[i] < 0x80 || at[i] > 0xBF)
                return false;
        }
        at += more + 1;
    }
    return true;
}

Reader::Reader(qint64 maxMessageBytes)
    : m_maxMessageBytes(maxMessageBytes)
{}

void Reader::fail(int code, const char *reason)
{
    m_failure = code;
    m_reason = reason;
}

// `at` moves only past whole frames, and the consumed bytes are removed once at the end. Events
// gathered before a failure are still returned, so the caller should handle them before looking at
// failure().
QList<Event> Reader::read(QByteArray &input)
{
    QList<Event> events;
    qsizetype at = 0;
    const auto byte = [&](qsizetype i) { return quint8(input.at(at + i)); };
    while (!m_failure && !m_closed) {
        const qsizetype available = input.size() - at;
        // Leaving here, or at the other length checks, keeps `at` on the frame's first byte, so
        // the next call parses its header again.
        if (available < 2)
            break;
        const quint8 first = byte(0);
        const quint8 second = byte(1);
        const bool final = (first & 0x80) != 0;
        const quint8 opcode = first & 0x0F;
        if ((first & 0x70) != 0) {
            fail(kProtocolError, "a frame with reserved bits set");
            break;
        }
        if ((second & 0x80) != 0) {
            fail(kProtocolError, "a masked frame from the server");
            break;
        }
        qsizetype headerBytes = 2;
        quint64 length = second & 0x7F;
        if (length == 126) {
            if (available < 4)
                break;
            length = qFromBigEndian<quint16>(input.constData() + at + 2);
            headerBytes = 4;
        } else if (length == 127) {
            if (available < 10)
                break;
            length = qFromBigEndian<quint64>(input.constData() + at + 2);
            headerBytes = 10;
            // Also keeps the later casts to signed types from turning negative.
            if (length >> 63) {
                fail(kProtocolError, "a frame length with its highest bit set");
                break;
            }
        }
        if (isControl(opcode)) {
            if (opcode != close && opcode != ping && opcode != pong) {
                fail(kProtocolError, "an unknown control frame");
                break;
            }
            if (!final || length > 125) {
                fail(kProtocolError, "a fragmented or long control frame");
                break;
            }
        } else {
            if (opcode != continuation && opcode != text && opcode != binary) {
                fail(kProtocolError, "an unknown data frame");
                break;
            }
            if (opcode == continuation && !m_inMessage) {
                fail(kProtocolError, "a continuation without a message");
                break;
            }
            if (opcode != continuation && m_inMessage) {
                fail(kProtocolError, "a new message inside a fragmented one");
                break;
            }
            // Before any of the payload is kept.
            if (length > quint64(m_maxMessageBytes) ||
                qint64(length) > m_maxMessageBytes - (m_inMessage ? m_message.size() : 0)) {
                // The length is compared with the room left rather than added to what is held, so
                // the sum cannot overflow. With a bound of 100 and 60 bytes held, a fragment of 50
                // fails because only 40 remain.
                fail(kMessageTooBig, "a message past the size bound");
                break;
            }
        }
        if (quint64(available - headerBytes) < length)
            break;
        // A view into `input`, valid only until the removal at the end; whatever outlives this
        // pass is copied out of it.
        const QByteArrayView payload(input.constData() + at + headerBytes, qsizetype(length));
        at += headerBytes + qsizetype(length);

        // Handled without touching m_message, so a ping between two fragments leaves the message
        // intact.
        if (opcode == ping || opcode == pong) {
            events.append(
                {opcode == ping ? Event::Kind::ping : Event::Kind::pong, false, payload.toByteArray()});
            continue;
        }
        if (opcode == close) {
            Event event{Event::Kind::close, false, {}, kNoStatusReceived};
            if (payload.size() == 1) {
                fail(kProtocolError, "a close frame of one byte");
                break;
            }
            // An empty payload skips this and keeps 1005; otherwise two bytes of code come first,
            // and the reason may be empty.
            if (payload.size() >= 2) {
                event.code = qFromBigEndian<quint16>(payload.data());
                event.data = payload.sliced(2).toByteArray();
                if (!isSendableCloseCode(event.code)) {
                    fail(kProtocolError, "a close code that may not be sent");
                    break;
                }
                if (!isValidUtf8(event.data)) {
                    fail(kInvalidPayload, "a close reason that is not UTF-8");
                    break;
                }
            }
            m_closed = true;
            events.append(event);
            break;
        }
        // A first frame fixes the message's type; continuations only append and inherit it.
        if (opcode != continuation) {
            m_inMessage = true;
            m_messageText = opcode == text;
            m_message.clear();
        }
        m_message.append(payload);
        if (!final)
            continue;
        m_inMessage = false;
        // Checked on the joined message, because a fragment may end in the middle of a character.
        if (m_messageText && !isValidUtf8(m_message)) {
            fail(kInvalidPayload, "text that is not UTF-8");
            break;
        }
        events.append({Event::Kind::message, m_messageText, std::exchange(m_message, {})});
    }
    input.remove(0, at);
    return events;
}

} // namespace daloro::WebSocketFrames
