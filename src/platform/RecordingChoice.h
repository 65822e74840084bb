#pragma once

#include "core/Clock.h"

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>

namespace daloro {

// What the meeting capture records on its next build, and how that choice moves while it listens.
//
// The caller asks for single playback streams or for the whole output. Single streams go through
// PipeWire's own graph (a tap) where the server is PipeWire's, else through a record of each
// stream. Each way can be refused while listening:
// - The server will not record single streams (or hands them over too unevenly to be mixed): the
//   whole output is recorded until a retry, which comes after a delay that doubles with each such
//   fallback up to the longest. A server too old for such records refuses them for good.
// - The tap cannot be opened or stops: the streams are recorded apart until listening stops.
// Every refusal is logged once, as one plain line with its reason (and when single streams are
// tried again). Listening that stops forgets every refusal and the back-off.
//
// The capture keeps the waits: refuse() tells it when a retry is due, on the clock whose time it
// passed in, and retryDue() tells it, once woken, whether to rebuild with single streams.
//
// Main thread.
class RecordingChoice
{
public:
    // How the output device is recorded.
    enum class Recording {
        // Each playback stream apart, the program's own left out; the whole output where the
        // server refuses that or hands the streams over too unevenly.
        perStream,
        // The whole output (the sink's monitor), the program's own sounds dropped with the
        // meeting while they play.
        wholeOutput,
    };

    // The way a build records.
    enum class Way {
        wholeOutput,
        // Single streams, each with its own record of the sink's monitor.
        streamRecords,
        // Single streams, linked into one node of the capture's in PipeWire's graph.
        pipeWireTap,
    };

    // What a build found of the sound server.
    struct Server
    {
        // The server is PipeWire's (pipewire-pulse).
        bool pipeWire = false;
        // The version of its protocol.
        quint32 protocol = 0;
    };

    // Recording a single playback stream came with this protocol version (PulseAudio 0.9.11).
    static constexpr quint32 kSingleStreamProtocol = 13;

    // `firstRetry`: how long after the first fallback single streams are tried again; each
    // further fallback doubles it, up to `longestRetry`.
    RecordingChoice(Recording asked, std::chrono::milliseconds firstRetry,
                    std::chrono::milliseconds longestRetry);

    [[nodiscard]] Recording asked() const { return m_asked; }

    // The way the next build records on `server`. A server too old to record single streams
    // refuses them here, for good.
    Way next(const Server &server);

    // Single streams are refused: until the retry, or for good.
    [[nodiscard]] bool refused() const { return m_refused; }
    [[nodiscard]] bool refusedForGood() const { return m_refused && m_forGood; }
    // The tap is refused: single streams are recorded apart until reset().
    [[nodiscard]] bool tapRefused() const { return m_tapRefused; }

    // Falls back to the whole output because of `why`, at `now` (on the capture's clock), and logs
    // it. Returns when single streams are due to be tried again: none for good, nor when they were
    // refused already (that refusal stands, its retry unchanged).
    std::optional<Clock::Duration> refuse(const QString &why, Clock::Duration now);
    void refuseForGood(const QString &why);
    // The time the current refusal ends at, while one waits for its retry.
    [[nodiscard]] std::optional<Clock::Duration> retryAt() const;
    // Whether single streams are to be tried again at `now`: a refusal's retry is due. The
    // refusal then ends, and the next build records single streams again.
    bool retryDue(Clock::Duration now);

    // The tap could not be opened, because of `why` (logged): single streams are recorded apart.
    void tapUnreachable(const QString &why);
    // The open tap stopped hearing, because of `why`. Whether that is news (logged, and the
    // recording is to be rebuilt without the tap); false once the tap is refused already.
    bool tapFailed(const QString &why);

    // Listening stopped: nothing is refused, and the next fallback waits the first delay again.
    void reset();

private:
    const Recording m_asked;
    const std::chrono::milliseconds m_firstRetry;
    const std::chrono::milliseconds m_longestRetry;
    bool m_refused = false;
    bool m_forGood = false;
    bool m_tapRefused = false;
    // The delay of the next fallback's retry.
    std::chrono::milliseconds m_nextRetry;
    std::optional<Clock::Duration> m_retryAt;
};

} // namespace daloro
