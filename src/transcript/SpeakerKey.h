#pragma once

#include "core/AudioSource.h"

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

namespace daloro {

// One speaker of one recognition run. Labels are handed out per source and afresh in every run,
// so the same label on another source or in another run is another speaker.
struct SpeakerKey
{
    AudioSource source = AudioSource::meeting;
    QString speaker; // the recogniser's label, such as "1"
    qint64 run = 0;  // the live store's run counter when the speaker was heard

    friend bool operator==(const SpeakerKey &, const SpeakerKey &) = default;
};

// Feeds the source's stored name, the label and the run, in this order.
[[nodiscard]] inline size_t qHash(const SpeakerKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, toString(key.source), key.speaker, key.run);
}

} // namespace daloro

Q_DECLARE_METATYPE(daloro::SpeakerKey)
