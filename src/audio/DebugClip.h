#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <span>
#include <vector>

namespace daloro {

// Writes a voice clip as a 32-bit float mono WAV file into the "clips" folder of the application's
// data folder, when the developer setting "saveVoiceClips" is on (read once per process; no screen
// sets it). Returns at once; the file is written on a worker thread and failures only reach the
// log. Nothing happens for an empty clip. `when` (the caller's clock) dates the file's name.
void saveDebugClip(std::vector<float> samples, const QString &name, int sampleRate, const QDateTime &when);
// The same with the switch and the folder given, for tests.
void saveDebugClip(std::vector<float> samples, const QString &name, int sampleRate, const QDateTime &when,
                   bool enabled, const QString &folder);

// The folder debug clips go to.
[[nodiscard]] QString debugClipFolder();
// The clip's file name: milliseconds since 1970, "-", the name (path separators replaced), ".wav".
[[nodiscard]] QString debugClipFileName(qint64 msecsSinceEpoch, const QString &name);

// A complete WAV file holding `samples` as one channel of 32-bit IEEE floats at `sampleRate`.
[[nodiscard]] QByteArray floatWavBytes(std::span<const float> samples, int sampleRate);
// Creates `folder` (mode 0700) and writes the WAV file `fileName` in it, whole and atomically,
// mode 0600. The error is a sentence for the log.
[[nodiscard]] Result<void, QString> writeFloatWav(const QString &folder, const QString &fileName,
                                                  std::span<const float> samples, int sampleRate);

} // namespace daloro
