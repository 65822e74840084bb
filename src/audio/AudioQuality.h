#pragma once

#include <QString>

#include <span>

namespace daloro {

// A one-line summary of a clip's level for the logs: "RMS -23 dB, 40% silent", or "empty".
// A 100 ms window counts as silent when its RMS is below 0.003.
[[nodiscard]] QString audioQualityText(std::span<const float> samples, int sampleRate);

} // namespace daloro
