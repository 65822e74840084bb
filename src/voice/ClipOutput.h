#pragma once

// Qt first: moc cannot parse <concepts>, which Result.h pulls in, before a Qt header has set it up.
#include <QObject>
#include <QString>

#include "voice/VoiceClip.h"

#include <memory>

namespace daloro {

// One clip handed to the sound output. It plays from the moment it is made until it is stopped or
// destroyed (destroying it stops the sound at once); it never stops by itself, so its owner ends it
// after the clip's length.
//
// Main thread: made, stopped and destroyed there, and its signals are emitted there, each at most
// once, `started` before any `failed` that follows it.
class ClipPlayback : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~ClipPlayback() override = default;

    // Silences the clip at once; no signal follows. Nothing when it already stopped.
    virtual void stop() = 0;

Q_SIGNALS:
    // The sound output began to play the clip (its first sample is on its way to the speakers).
    void started();
    // The clip could not be played, or stopped playing before it was stopped: one plain English
    // line saying why.
    void failed(const QString &reason);
};

// The desktop's sound output for saved voice clips (the program plays them through the sound
// server, see platform/PulseClipOutput). Main thread.
class ClipOutput
{
public:
    virtual ~ClipOutput() = default;

    // Starts playing `clip`. The playback must not outlive this output.
    [[nodiscard]] virtual std::unique_ptr<ClipPlayback> play(VoiceClip clip) = 0;
};

} // namespace daloro
