#pragma once

#include "voice/VoicePrint.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace daloro {

// How well a saved voice is known: the number of samples, capped at strong.
enum class VoiceStrength { none = 0, weak = 1, fair = 2, good = 3, strong = 4 };

// One saved person: a name and up to eight voice prints ("samples", oldest first) of one model
// family. A plain value.
struct VoiceProfile
{
    static constexpr size_t kMaxSamples = 8;
    // A sample this close to a print is the same recording.
    static constexpr float kSameSample = 0.01f;

    QUuid id;
    QString name;
    std::vector<VoicePrint::Print> embeddings;
    QString model;
    QDateTime updatedAt;
    // People the user said are not this person; none means no list (left out of the file).
    std::optional<QList<QUuid>> keptApart;

    // Whether a sample lies within kSameSample of the print (a NaN distance never counts).
    [[nodiscard]] bool hasSample(const VoicePrint::Print &print) const;
    [[nodiscard]] VoiceStrength strength() const;

    // The id as written in files and clip names: upper-case, without braces.
    [[nodiscard]] static QString idText(const QUuid &id);

    // Floats compare with ==, so a NaN sample is never equal to anything.
    bool operator==(const VoiceProfile &) const = default;
};

// The closest saved person to a print, with the next person's distance.
struct VoiceComparison
{
    QString name;
    float distance = 0;
    std::optional<float> runnerUpDistance;

    // A match that falls short of certainty but still earns a suggested name.
    [[nodiscard]] bool isTentative() const;
    // Certain enough to name the speaker.
    [[nodiscard]] bool isConfident() const;

    bool operator==(const VoiceComparison &) const = default;
};

} // namespace daloro
