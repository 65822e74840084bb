#pragma once

#include <QByteArray>

namespace daloro {

// 100 ms of speech audio: 1600 samples of 16-bit little-endian PCM at 16 kHz mono (3200 bytes),
// the unit of one binary frame to the speech service.
struct AudioChunk
{
    QByteArray data;
    // RMS level in dB relative to full scale; minus infinity for a silent chunk.
    double levelDB = 0;
    // Seconds of audio in `data`: 0.1.
    double duration = 0;
};

} // namespace daloro
