#include "audio/DebugClip.h"

#include "core/Log.h"
#include "core/SafeFile.h"
#include "core/SettingsFileFormat.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtEndian>

#include <limits>

namespace daloro {

namespace {

bool clipsEnabled()
{
    // A developer switch: read once, on first use, and kept for the life of the process. Opened in
    // the settings file's own format: opening the file writes the changes still pending in it.
    static const bool enabled =
        SettingsFileFormat::openUserSettings()->value(QStringLiteral("saveVoiceClips"), false).toBool();
    return enabled;
}

void putU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void putU16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

} // namespace

QByteArray floatWavBytes(std::span<const float> samples, int sampleRate)
{
    constexpr quint16 kFormatIeeeFloat = 3;
    constexpr quint16 kChannels = 1;
    constexpr quint16 kBytesPerSample = 4;
    // RIFF sizes are 32-bit: a longer clip is cut to what the header can describe.
    constexpr size_t kMaxSamples = (std::numeric_limits<quint32>::max() - 64) / kBytesPerSample;
    const size_t count = std::min(samples.size(), kMaxSamples);
    const auto dataBytes = quint32(count * kBytesPerSample);
    const auto rate = quint32(std::max(sampleRate, 1));

    QByteArray out;
    out.reserve(qsizetype(58 + dataBytes));
    out.append("RIFF", 4);
    putU32(out, 4 + (8 + 18) + (8 + 4) + (8 + dataBytes));
    out.append("WAVE", 4);
    // A non-PCM format chunk carries the extension size (0) and is followed by a fact chunk.
    out.append("fmt ", 4);
    putU32(out, 18);
    putU16(out, kFormatIeeeFloat);
    putU16(out, kChannels);
    putU32(out, rate);
    putU32(out, rate * kChannels * kBytesPerSample);
    putU16(out, kChannels * kBytesPerSample);
    putU16(out, kBytesPerSample * 8);
    putU16(out, 0);
    out.append("fact", 4);
    putU32(out, 4);
    putU32(out, quint32(count));
    out.append("data", 4);
    putU32(out, dataBytes);
    const qsizetype header = out.size();
    out.resize(header + qsizetype(dataBytes));
    qToLittleEndian<float>(samples.data(), qsizetype(count), out.data() + header);
    return out;
}

QString debugClipFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Daloro/clips");
}

QString debugClipFileName(qint64 msecsSinceEpoch, const QString &name)
{
    // The name carries a speaker label, which may be anything a user typed: it must stay one
    // file name inside the clips folder.
    QString safe = name;
    for (QChar &c : safe) {
        if (c == u'/' || c == u'\\' || c == QChar(0))
            c = u'_';
    }
    return QString::number(msecsSinceEpoch) + u'-' + safe + QStringLiteral(".wav");
}

Result<void, QString> writeFloatWav(const QString &folder, const QString &fileName,
                                    std::span<const float> samples, int sampleRate)
{
    if (auto made = SafeFile::makePrivateFolder(folder); !made.ok())
        return fail(QStringLiteral("couldn't use the folder %1: %2").arg(folder, made.error().message()));
    if (auto written = SafeFile::write(QDir(folder).filePath(fileName), floatWavBytes(samples, sampleRate));
        !written.ok())
        return fail(written.error().message());
    return {};
}

void saveDebugClip(std::vector<float> samples, const QString &name, int sampleRate, const QDateTime &when)
{
    if (samples.empty())
        return;
    saveDebugClip(std::move(samples), name, sampleRate, when, clipsEnabled(), debugClipFolder());
}

void saveDebugClip(std::vector<float> samples, const QString &name, int sampleRate, const QDateTime &when,
                   bool enabled, const QString &folder)
{
    if (samples.empty() || !enabled)
        return;
    const QString fileName = debugClipFileName(when.toMSecsSinceEpoch(), name);
    // The samples are moved into the job: the caller's buffer may be gone by the time it runs.
    QThreadPool::globalInstance()->start([folder, fileName, sampleRate, samples = std::move(samples)] {
        const auto written = writeFloatWav(folder, fileName, samples, sampleRate);
        if (!written.ok())
            qCCritical(Log::voice).noquote() << "couldn't save a voice clip:" << written.error();
    });
}

} // namespace daloro
