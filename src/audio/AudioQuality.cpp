/*
 * Sums squared samples window by window, using each sum for both the silence count and the overall
 * level.
 */
#include "audio/AudioQuality.h"

#include <algorithm>
#include <cmath>

namespace daloro {

QString audioQualityText(std::span<const float> samples, int sampleRate)
{
    if (samples.empty())
        return QStringLiteral("empty");
    // At least one sample, so that the loop advances even at a rate below 10.
    const size_t window = size_t(std::max(sampleRate / 10, 1));
    double total = 0;
    qint64 windows = 0;
    qint64 silent = 0;
    for (size_t start = 0; start < samples.size(); start += window) {
        const size_t length = std::min(window, samples.size() - start);
        float sum = 0;
        for (size_t i = start; i < start + length; ++i)
            sum += samples[i] * samples[i];
        // Divided by the actual length, since the last window may be shorter.
        if (std::sqrt(sum / float(length)) < 0.003f)
            ++silent;
        total += double(sum);
        ++windows;
    }
    const double rms = std::sqrt(total / double(samples.size()));
    // The floor keeps digital silence at -120 dB instead of minus infinity.
    const double dB = 20.0 * std::log10(std::max(rms, 0.000001));
    const int silentShare = int(silent * 100 / windows);
    return QString::asprintf("RMS %.0f dB, %d%% silent", dB, silentShare);
}

} // namespace daloro
