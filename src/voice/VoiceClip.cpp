/*
 * Turns the bytes of a WAVE file into a checked clip of samples, or into a one-line reason for
 * refusing them. Reading a file only adds a size-limited load in front of the same parser. The
 * parser walks the chunks in file order: the format chunk must pass its checks before the sound
 * chunk is accepted, and the first sound chunk ends the walk.
 */
#include "voice/VoiceClip.h"

#include "core/SafeFile.h"

#include <QtEndian>

namespace daloro {

namespace {

quint32 le32(const char *at)
{
    return qFromLittleEndian<quint32>(at);
}

quint16 le16(const char *at)
{
    return qFromLittleEndian<quint16>(at);
}

} // namespace

std::chrono::milliseconds VoiceClip::duration() const
{
    // A default clip has rate 0, which must not reach the division below.
    if (sampleRate <= 0)
        return std::chrono::milliseconds(0);
    // Rounds down to whole milliseconds: 4000 samples at 16000 Hz give 250 ms.
    return std::chrono::milliseconds(qint64(samples.size()) * 1000 / sampleRate);
}

Result<VoiceClip, QString> parseVoiceClip(const QByteArray &bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return fail(QStringLiteral("not a WAVE file"));
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    bool haveFormat = false;
    VoiceClip clip;
    // Chunks follow one another, each a four-letter id and a 32-bit length, padded to even sizes.
    for (qsizetype at = 12; at + 8 <= size;) {
        const QByteArray id = bytes.mid(at, 4);
        // Held in 64 bits so that adding an offset to a length near 4 GiB cannot wrap past the
        // bounds checks.
        const qint64 length = le32(data + at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            // The fields below take 16 bytes, which must be both declared and present; a longer
            // chunk's extra bytes are stepped over.
            if (length < 16 || body + 16 > size)
                return fail(QStringLiteral("its format chunk is cut short"));
            const quint16 tag = le16(data + body);
            const quint16 channels = le16(data + body + 2);
            const quint32 rate = le32(data + body + 4);
            const quint32 byteRate = le32(data + body + 8);
            const quint16 blockAlign = le16(data + body + 12);
            const quint16 bits = le16(data + body + 14);
            if (tag != 1 || bits != 16)
                return fail(QStringLiteral("not 16-bit linear PCM (format %1, %2 bits)").arg(tag).arg(bits));
            if (channels != 1)
                return fail(QStringLiteral("%1 channels, not one").arg(channels));
            // One 16-bit channel takes 2 bytes a sample, so 16000 Hz must declare 32000 bytes a
            // second.
            if (rate < quint32(VoiceClip::kMinRate) || rate > quint32(VoiceClip::kMaxRate) ||
                byteRate != rate * 2 || blockAlign != 2)
                return fail(QStringLiteral("an unusable rate of %1 Hz").arg(rate));
            clip.sampleRate = int(rate);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                return fail(QStringLiteral("its sound comes before its format"));
            if (body + length > size)
                return fail(QStringLiteral("its sound is cut short"));
            // An odd last byte is dropped.
            const qsizetype count = qsizetype(length / 2);
            if (count == 0)
                return fail(QStringLiteral("it holds no sound"));
            clip.samples.resize(size_t(count));
            for (qsizetype i = 0; i < count; ++i)
                clip.samples[size_t(i)] = qint16(le16(data + body + 2 * i));
            return clip;
        }
        // The pad byte isn't counted in the length: a 5-byte body at 20 puts the next chunk at 26.
        // A skipped chunk running past the end just ends the loop.
        at = body + length + (length & 1);
    }
    return fail(haveFormat ? QStringLiteral("it holds no sound") : QStringLiteral("it has no format chunk"));
}

Result<VoiceClip, QString> readVoiceClip(const QString &path)
{
    auto bytes = SafeFile::read(path, VoiceClip::kMaxFileBytes);
    if (!bytes.ok())
        return fail(bytes.error().message());
    return parseVoiceClip(*bytes);
}

} // namespace daloro
