#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <vector>

namespace daloro {

// A saved voice clip read back for playing: 16-bit mono samples at the rate the clip was written
// with. A plain value.
struct VoiceClip
{
    // A clip holds at most 8 s; a file many times that size is not one of ours.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
    static constexpr int kMinRate = 8000;
    static constexpr int kMaxRate = 192000;

    int sampleRate = 0;
    std::vector<qint16> samples;

    [[nodiscard]] std::chrono::milliseconds duration() const;
};

// The clip in `bytes`: a RIFF WAVE file of linear PCM, one channel, 16 bits, at a rate between
// kMinRate and kMaxRate (the form VoiceProfileStore::saveClip writes; chunks other than "fmt " and
// "data" are skipped). Anything else gives one plain English line saying what is wrong.
[[nodiscard]] Result<VoiceClip, QString> parseVoiceClip(const QByteArray &bytes);

// The clip in the file `path`, read through SafeFile (bounded, never through a link).
[[nodiscard]] Result<VoiceClip, QString> readVoiceClip(const QString &path);

} // namespace daloro
