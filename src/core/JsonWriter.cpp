/*
 * Builds JSON text by appending to one byte array, with no tree in between. Keys, values and
 * opening brackets first call separate(), which decides about the comma from a stack with one flag
 * per open container and a flag for a key just written. Keys and text values share appendString()
 * for quoting and UTF-8. The closing calls pop the stack.
 */
#include "core/JsonWriter.h"

namespace daloro {

// For {"a":1,"b":2} the first key finds the flag false and sets it, the value 1 only clears
// m_afterKey, and the second key finds the flag true and writes the comma. Outside any container
// nothing is written between values.
void JsonWriter::separate()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_hasMember.empty()) {
        if (m_hasMember.back())
            m_out.append(',');
        m_hasMember.back() = true;
    }
}

void JsonWriter::beginObject()
{
    separate();
    m_out.append('{');
    // Pushed after separate(), so that the comma and the flag there belong to the enclosing
    // container.
    m_hasMember.push_back(false);
}

void JsonWriter::endObject()
{
    m_out.append('}');
    // Needs an open container: pop_back() on an empty vector is undefined.
    m_hasMember.pop_back();
}

void JsonWriter::beginArray()
{
    separate();
    m_out.append('[');
    m_hasMember.push_back(false);
}

void JsonWriter::endArray()
{
    m_out.append(']');
    m_hasMember.pop_back();
}

void JsonWriter::key(QStringView name)
{
    separate();
    appendString(name);
    m_out.append(':');
    // Set last, because separate() above would clear it and the value would then get a comma after
    // the colon.
    m_afterKey = true;
}

void JsonWriter::value(QStringView text)
{
    separate();
    appendString(text);
}

void JsonWriter::rawValue(const QByteArray &json)
{
    separate();
    m_out.append(json);
}

void JsonWriter::value(bool flag)
{
    separate();
    m_out.append(flag ? "true" : "false");
}

void JsonWriter::value(qint64 number)
{
    separate();
    // Written from the integer itself, so large values keep all their digits.
    m_out.append(QByteArray::number(number));
}

void JsonWriter::appendString(QStringView text)
{
    // UTF-16 to UTF-8 straight into the output (no temporary per string), escaping only the
    // quotation mark, the backslash, control characters, lone surrogates and U+FEFF.
    static constexpr char kHex[] = "0123456789abcdef";
    m_out.append('"');
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p < end) {
        char32_t c = *p++;
        if (c < 0x80) {
            switch (c) {
            case '"':
                m_out.append("\\\"");
                break;
            case '\\':
                m_out.append("\\\\");
                break;
            case '\b':
                m_out.append("\\b");
                break;
            case '\f':
                m_out.append("\\f");
                break;
            case '\n':
                m_out.append("\\n");
                break;
            case '\r':
                m_out.append("\\r");
                break;
            case '\t':
                m_out.append("\\t");
                break;
            default:
                if (c < 0x20) {
                    const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
                    m_out.append(escape, sizeof escape);
                } else {
                    m_out.append(char(c));
                }
            }
            continue;
        }
        // The test of p against end comes before the look at the next unit, as a high surrogate
        // may be the last one. A next unit that is no low surrogate is left for the following
        // round.
        if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
            c = QChar::surrogateToUcs4(char16_t(c), *p++);
        } else if (QChar::isSurrogate(c) || c == 0xFEFF) {
            // Not encodable as UTF-8 (a lone surrogate), or dropped by the reader when it opens a
            // string (U+FEFF): kept as an escape, so that the text reads back unchanged.
            const char escape[] = {
                '\\', 'u', kHex[c >> 12], kHex[(c >> 8) & 0xf], kHex[(c >> 4) & 0xf], kHex[c & 0xf]};
            m_out.append(escape, sizeof escape);
            continue;
        }
        // Each branch writes the lead byte and any middle bytes; the last byte is common to all.
        // U+00E9 gives C3 A9, U+20AC gives E2 82 AC and U+1F600 gives F0 9F 98 80.
        char bytes[4];
        qsizetype n = 0;
        if (c < 0x800) {
            bytes[n++] = char(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            bytes[n++] = char(0xE0 | (c >> 12));
            bytes[n++] = char(0x80 | ((c >> 6) & 0x3F));
        } else {
            bytes[n++] = char(0xF0 | (c >> 18));
            bytes[n++] = char(0x80 | ((c >> 12) & 0x3F));
            bytes[n++] = char(0x80 | ((c >> 6) & 0x3F));
        }
        bytes[n++] = char(0x80 | (c & 0x3F));
        m_out.append(bytes, n);
    }
    m_out.append('"');
}

} // namespace daloro
