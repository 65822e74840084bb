#pragma once

// A meeting capture listening on the case's private server, and where its audio has got to.

#include "SoundServer.h"

#include "core/Clock.h"
#include "platform/OwnPlaybackClients.h"
#include "platform/SystemAudioCapture.h"
#include "support/Wait.h"

#include <chrono>
#include <memory>

namespace daloro::test {

class MeetingCaptureTest : public SoundServerTest
{
protected:
    void TearDown() override
    {
        m_capture.stop();
        m_clock->advance(std::chrono::hours(1));
        SoundServerTest::TearDown();
    }

    // Where the meeting audio has got to (speech samples); after `samples` more of it.
    qint64 heardSoFar() const { return qint64(m_recorder.snapshot().speech.size()); }
    [[nodiscard]] bool hearOn(qint64 samples)
    {
        const qint64 until = heardSoFar() + samples;
        return waitUntil([&] { return heardSoFar() >= until; }, std::chrono::seconds(20));
    }

    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    std::shared_ptr<OwnPlaybackClients> m_own = std::make_shared<OwnPlaybackClients>();
    SystemAudioCapture m_capture{m_clock, m_own};
    Recorder m_recorder;
};

} // namespace daloro::test
