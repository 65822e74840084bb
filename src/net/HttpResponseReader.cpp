#include "net/HttpResponseReader.h"

#include "net/HttpSyntax.h"

#include <algorithm>
#include <cctype>

namespace daloro {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A whole decimal number of at most 18 digits (so that it fits), or -1.
qint64 decimal(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), isDigit))
        return -1;
    return text.toLongLong();
}

// The comma-separated tokens of a field value, trimmed and lower-cased.
QList<QByteArray> tokens(const QByteArray &value)
{
    QList<QByteArray> out;
    for (const QByteArray &part : value.split(','))
        out.append(part.trimmed().toLower());
    return out;
}

// The largest chunk size read, in significant hexadecimal digits (2^60 bytes): it fits.
constexpr qsizetype kMaxChunkSizeDigits = 15;

} // namespace

HttpResponseReader::HttpResponseReader(bool bodiless)
    : m_bodiless(bodiless)
{}

void HttpResponseReader::read(QByteArray &input, QByteArray &body)
{
    if (!input.isEmpty())
        m_started = true;
    while (!input.isEmpty()) {
        QByteArray line;
        switch (m_state) {
        case State::statusLine:
        case State::fields: {
            const qsizetype before = input.size();
            if (!takeLine(input, kMaxHeadBytes - m_headBytes, Error::headTooLarge, "a head past its bound",
                          line))
                return;
            m_headBytes += before - input.size();
            if (m_state == State::statusLine)
                statusLine(line);
            else
                fieldLine(line);
            // The caller looks at the final head before any of the body is taken.
            if (hasHead())
                return;
            break;
        }
        case State::lengthBody:
        case State::chunkData: {
            const qsizetype taken = qsizetype(std::min<qint64>(m_remaining, input.size()));
            body.append(input.constData(), taken);
            input.remove(0, taken);
            m_remaining -= taken;
            if (m_state == State::chunkData)
                m_bodyBytes += taken;
            if (m_remaining == 0)
                m_state = m_state == State::chunkData ? State::chunkEnd : State::done;
            break;
        }
        case State::untilClose:
            body.append(input);
            input.clear();
            break;
        case State::chunkSize: {
            const qsizetype before = input.size();
            if (!takeLine(input, kMaxChunkLineBytes, Error::badBody, "a chunk-size line past its bound",
                          line) ||
                !framing(before - input.size()))
                return;
            chunkSizeLine(line);
            break;
        }
        case State::chunkEnd: {
            // The line end after a chunk's data.
            const qsizetype end = input.startsWith("\r\n") ? 2 : input.startsWith('\n') ? 1 : 0;
            if (end == 0) {
                if (input != "\r")
                    fail(Error::badBody, "no line end after a chunk");
                return;
            }
            input.remove(0, end);
            if (!framing(end))
                return;
            m_state = State::chunkSize;
            break;
        }
        case State::trailer: {
            const qsizetype before = input.size();
            if (!takeLine(input, kMaxHeadBytes + m_bodyBytes - m_framingBytes, Error::badBody,
                          "chunked framing past its bound", line) ||
                !framing(before - input.size()))
                return;
            if (line.isEmpty())
                m_state = State::done;
            break;
        }
        case State::done:
        case State::failed:
            return;
        }
    }
}

void HttpResponseReader::closed()
{
    if (m_state == State::untilClose)
        m_state = State::done;
    else if (m_state != State::done && m_state != State::failed)
        fail(Error::cutOff, m_hasHead   ? "the connection closed in the body"
                            : m_started ? "the connection closed in the head"
                                        : "the connection closed before any answer");
}

bool HttpResponseReader::keepsConnection() const
{
    return isDone() && m_reusable && m_minorVersion >= 1 && !tokens(field("connection")).contains("close");
}

bool HttpResponseReader::takeLine(QByteArray &input, qsizetype bound, Error error, const char *reason,
                                  QByteArray &line)
{
    const qsizetype end = input.indexOf('\n');
    if (end < 0 ? input.size() > bound : end + 1 > bound) {
        fail(error, reason);
        return false;
    }
    if (end < 0)
        return false;
    line = input.left(end > 0 && input.at(end - 1) == '\r' ? end - 1 : end);
    input.remove(0, end + 1);
    return true;
}

void HttpResponseReader::statusLine(const QByteArray &line)
{
    // Blank lines before the status line are what a server left after an earlier response.
    if (line.trimmed().isEmpty())
        return;
    // "HTTP/1.x NNN" and, after a space, the reason phrase (which may be empty or missing).
    const bool wellFormed = line.size() >= 12 && line.startsWith("HTTP/1.") && isDigit(line.at(7)) &&
                            line.at(8) == ' ' && isDigit(line.at(9)) && isDigit(line.at(10)) &&
                            isDigit(line.at(11)) && (line.size() == 12 || line.at(12) == ' ');
    const int status = wellFormed ? line.mid(9, 3).toInt() : 0;
    if (status < 100) {
        fail(Error::badHead, "no HTTP/1.x status line");
        return;
    }
    if (status == 101) {
        fail(Error::badHead, "a switch of protocols that was never asked for");
        return;
    }
    if (HttpSyntax::holdsForbiddenControl(line)) {
        fail(Error::badHead, "a control character in the status line");
        return;
    }
    m_minorVersion = line.at(7) - '0';
    m_status = status;
    m_reasonPhrase = line.mid(13);
    m_fields.clear();
    m_state = State::fields;
}

void HttpResponseReader::fieldLine(const QByteArray &line)
{
    if (line.isEmpty()) {
        headEnded();
        return;
    }
    // A value that carried a NUL or a bare CR would reach the caller's fields (a Location, a
    // Content-Type) as something other than what a stricter reader on the way saw.
    if (HttpSyntax::holdsForbiddenControl(line)) {
        fail(Error::badHead, "a control character in a header field");
        return;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        // A folded line continues the field before it; before the first field there is none, and
        // the line would be read as a field by some and passed over by others.
        if (m_fields.isEmpty()) {
            fail(Error::badHead, "a whitespace-led line before the first header field");
            return;
        }
        m_fields.last().second += ' ' + line.trimmed();
        return;
    }
    // A line that is no field is passed over, as Qt's client does.
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return;
    static_assert(kMaxFields == 256, "the reason below names the bound");
    if (m_fields.size() == kMaxFields) {
        fail(Error::headTooLarge, "more than 256 header fields");
        return;
    }
    QByteArray value = line.mid(colon + 1).trimmed();
    m_fields.append({line.left(colon).trimmed(), value.isNull() ? QByteArray("") : value});
}

void HttpResponseReader::headEnded()
{
    if (m_status < 200) {
        // An interim response: the final one follows, within the same bound.
        m_state = State::statusLine;
        return;
    }
    m_hasHead = true;
    frameBody();
}

void HttpResponseReader::frameBody()
{
    const QByteArray coding = field("transfer-encoding");
    const QByteArray length = field("content-length");
    if (m_bodiless || m_status == 204 || m_status == 304) {
        // No body, whatever the head says; but a head that announces one may be followed by it.
        const QList<QByteArray> lengths = tokens(length);
        const bool announcesBody =
            !coding.isNull() ||
            (!length.isNull() && !std::all_of(lengths.begin(), lengths.end(),
                                              [](const QByteArray &each) { return decimal(each) == 0; }));
        m_reusable = !m_bodiless && !announcesBody;
        m_state = State::done;
        return;
    }
    if (!coding.isNull()) {
        // Only chunked alone: a body still coded otherwise (gzip, say) would reach the caller as if
        // it were the content. With a Content-Length beside it, the chunks frame the body and the
        // length is ignored; the connection is not kept, as a peer that sent both may have meant
        // the other framing.
        if (tokens(coding) != QList<QByteArray>{"chunked"}) {
            fail(Error::badHead, "a transfer coding other than chunked");
            return;
        }
        m_reusable = length.isNull();
        m_state = State::chunkSize;
        return;
    }
    if (length.isNull()) {
        m_state = State::untilClose;
        return;
    }
    // Repeated Content-Length fields must agree.
    qint64 value = -1;
    for (const QByteArray &part : tokens(length)) {
        const qint64 each = decimal(part);
        if (each < 0) {
            fail(Error::badHead, "a Content-Length that is no length");
            return;
        }
        if (value >= 0 && each != value) {
            fail(Error::badHead, "conflicting Content-Length fields");
            return;
        }
        value = each;
    }
    m_reusable = true;
    m_remaining = value;
    m_state = value == 0 ? State::done : State::lengthBody;
}

void HttpResponseReader::chunkSizeLine(const QByteArray &line)
{
    // The size in hexadecimal, then perhaps extensions after a ';', which say nothing here.
    const qsizetype semicolon = line.indexOf(';');
    const QByteArray digits = (semicolon < 0 ? line : line.left(semicolon)).trimmed();
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(uchar(c)) != 0; })) {
        fail(Error::badBody, "a chunk size that is no number");
        return;
    }
    // Leading zeros say nothing; past kMaxChunkSizeDigits the size would not fit.
    const qsizetype zeros =
        std::find_if(digits.begin(), digits.end(), [](char c) { return c != '0'; }) - digits.begin();
    if (digits.size() - zeros > kMaxChunkSizeDigits) {
        fail(Error::badBody, "a chunk size too large");
        return;
    }
    const qint64 size = zeros == digits.size() ? 0 : digits.mid(zeros).toLongLong(nullptr, 16);
    m_remaining = size;
    m_state = size == 0 ? State::trailer : State::chunkData;
}

bool HttpResponseReader::framing(qsizetype bytes)
{
    m_framingBytes += bytes;
    if (m_framingBytes <= kMaxHeadBytes + m_bodyBytes)
        return true;
    fail(Error::badBody, "chunked framing past its bound");
    return false;
}

void HttpResponseReader::fail(Error error, const char *reason)
{
    m_error = error;
    m_reason = reason;
    m_state = State::failed;
}

QByteArray HttpResponseReader::field(const QByteArray &lowerCaseName) const
{
    QByteArray value;
    for (const auto &[name, each] : m_fields) {
        if (name.compare(lowerCaseName, Qt::CaseInsensitive) != 0)
            continue;
        value = value.isNull() ? each : value + ", " + each;
    }
    return value;
}

} // namespace daloro
