#pragma once

#include <QHash>
#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace daloro {

// Collects up to 20 s of voice per speaker and hands it out at 10 s and again at 20 s, for the
// saved-voice clips. A plain value used on the main thread.
class VoiceSampleAccumulator
{
public:
    static constexpr qsizetype kCap = 320000; // 20 s at 16 kHz
    static constexpr qsizetype kFirstRelease = 160000;

    struct Clip
    {
        QString speaker;
        // All voice collected for the speaker so far.
        std::vector<float> samples;

        bool operator==(const Clip &) const = default;
    };

    // Adds voice of `speaker`; returns a clip when this addition reached a release point not
    // yet released (at most one clip per call, even past both points at once).
    [[nodiscard]] std::optional<Clip> add(std::span<const float> samples, const QString &speaker);

    [[nodiscard]] qsizetype collected(const QString &speaker) const;
    [[nodiscard]] bool isEmpty() const { return m_samples.isEmpty(); }

private:
    QHash<QString, std::vector<float>> m_samples;
    QHash<QString, int> m_released;
};

} // namespace daloro
