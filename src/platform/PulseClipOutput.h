#pragma once

// Qt first: moc cannot parse <concepts>, which Result.h pulls in, before a Qt header has set it up.
#include <QCoro/QCoroTask>
#include <QObject>

#include "core/Result.h"
#include "voice/ClipOutput.h"

#include <memory>

namespace daloro {

class OwnPlaybackClients;
class PulseContext;

// Saved voice clips played through the sound server's default output, one playback stream per
// clip, over a connection that is one of the program's own playback clients (which the meeting
// capture leaves out). The whole clip (at most 8 s) is the stream's buffer and its start threshold, so the
// server starts it once it has all of it and `started` is its own word that it began. The connection is kept
// between clips and made anew after it failed; a stream that cannot be made, fails or whose connection is
// lost ends its playback with `failed`.
//
// Threads: made, used and destroyed on the main thread; libpulse's loop thread serves the streams
// and its callbacks reach the main thread as queued calls to their playback (dropped with it).
class PulseClipOutput final : public QObject, public ClipOutput
{
    Q_OBJECT
public:
    explicit PulseClipOutput(std::shared_ptr<OwnPlaybackClients> ownClients, QObject *parent = nullptr);
    ~PulseClipOutput() override;
    PulseClipOutput(const PulseClipOutput &) = delete;
    PulseClipOutput &operator=(const PulseClipOutput &) = delete;

    [[nodiscard]] std::unique_ptr<ClipPlayback> play(VoiceClip clip) override;

    // The connection, made first when there is none or it failed; libpulse's error code otherwise.
    QCoro::Task<Result<std::shared_ptr<PulseContext>, int>> connected();

private:
    const std::shared_ptr<OwnPlaybackClients> m_ownClients;
    std::shared_ptr<PulseContext> m_context;
};

} // namespace daloro
