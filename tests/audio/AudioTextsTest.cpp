/*
 * Covers the texts shown for capture errors and audio quality, and the writing of debug clips as
 * WAV files. The clip tests go from the file name through the bytes and permissions on disk to
 * failure, concurrent writers and background saving. They work in temporary homes, so the folders
 * are missing at first and the writer has to make them.
 */
#include "audio/AudioCaptureError.h"
#include "audio/AudioQuality.h"
#include "audio/DebugClip.h"

#include "support/TempHome.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimeZone>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <numeric>
#include <thread>
#include <vector>

using namespace daloro;

TEST(AudioCaptureErrorTest, EachErrorSaysItsSentence)
{
    // The step name is put in lower case as a whole ("IO" becomes "io"), whereas the sound
    // server's reason below keeps its capitals.
    EXPECT_EQ(AudioCaptureError::coreAudio(QStringLiteral("Create IO proc"), -10).message(),
              QStringLiteral("Couldn't capture audio: create io proc failed (error -10). Try again."));
    EXPECT_EQ(AudioCaptureError::noSoundServer(QStringLiteral("Connection refused (error 6)")).message(),
              QStringLiteral("No sound server answers (connect to sound server failed: Connection refused "
                             "(error 6)). Start PulseAudio or PipeWire."));
    EXPECT_EQ(AudioCaptureError::noInputDevice().message(), QStringLiteral("No microphone is available."));
    EXPECT_EQ(AudioCaptureError::unsupportedFormat().message(), QStringLiteral("Unsupported audio format."));
    // A step name holding a place marker stays as it is.
    EXPECT_EQ(AudioCaptureError::coreAudio(QStringLiteral("Open %1"), 3).message(),
              QStringLiteral("Couldn't capture audio: open %1 failed (error 3). Try again."));
}

TEST(AudioQualityTest, TheQualityTextGivesTheLevelAndTheShareOfSilence)
{
    struct Case
    {
        const char *name;
        std::vector<float> samples;
        QString expected;
    };
    std::vector<float> halfLoud(16000, 0.0f);
    for (size_t i = 0; i < 8000; ++i)
        halfLoud[i] = i % 2 ? 0.1f : -0.1f;
    // Silence is counted by windows of 1600 samples, 100 ms at this rate, not by single samples.
    // All-zero input reads -120 dB rather than minus infinity.
    const std::vector<Case> cases = {
        {"empty", {}, QStringLiteral("empty")},
        {"zeros", std::vector<float>(16000, 0.0f), QStringLiteral("RMS -120 dB, 100% silent")},
        {"full scale", std::vector<float>(1600, 1.0f), QStringLiteral("RMS 0 dB, 0% silent")},
        // 5 of 10 windows loud at RMS 0.1: overall RMS 0.1/√2 ≈ -23 dB.
        {"half loud", halfLoud, QStringLiteral("RMS -23 dB, 50% silent")},
        // 1700 samples: a full window and a short one of 100 samples, which is silent.
        {"short last window",
         [] {
             // The 100 silent samples are only 6% of the clip but fill one of its two windows,
             // hence 50%. The RMS is 0.5 × √(1600/1700) ≈ 0.485, about -6.3 dB, shown as -6.
             std::vector<float> s(1700, 0.5f);
             std::fill(s.begin() + 1600, s.end(), 0.0f);
             return s;
         }(),
         QStringLiteral("RMS -6 dB, 50% silent")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(audioQualityText(c.samples, 16000), c.expected);
    }
}

TEST(DebugClipTest, AClipIsWrittenAsAFloatWavOnlyItsOwnerCanRead)
{
    test::TempHome home;
    const QString folder = home.filePath(QStringLiteral("data/Daloro/clips"));
    const std::vector<float> samples = {0.0f, 0.5f, -1.0f};
    // Slashes in the label become underscores, so the result stays a single file name inside the
    // folder; the dots may remain because without a slash they name no parent folder.
    const QString name = debugClipFileName(1700000000123, QStringLiteral("Meeting-speaker../../x-0.42"));
    EXPECT_EQ(name, QStringLiteral("1700000000123-Meeting-speaker.._.._x-0.42.wav"));

    ASSERT_TRUE(writeFloatWav(folder, name, samples, 16000).ok());
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // The parent folders made on the way must not be readable by others either.
    EXPECT_EQ(QFileInfo(home.filePath(QStringLiteral("data"))).permissions() & QFileDevice::ReadOther, 0);

    QFile file(QDir(folder).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Masks out the owner's read and write bits, which Qt also reports as those of the current
    // user; nothing else may be set.
    EXPECT_EQ(file.permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ReadUser | QFileDevice::WriteUser),
              0);
    const QByteArray wav = file.readAll();
    // The header takes 58 bytes: 12 for RIFF and WAVE, 26 for the fmt chunk with its 18-byte body,
    // 12 for fact and 8 for the data chunk's header. Three floats add 12.
    ASSERT_EQ(wav.size(), 58 + 12);
    EXPECT_EQ(wav.left(4), "RIFF");
    // The RIFF size leaves out the first 8 bytes, the tag and the size field itself: 70 - 8 = 62.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(wav.size() - 8));
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 20), 3);      // IEEE float
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 22), 1);      // mono
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 16000u); // rate
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 28), 64000u); // bytes per second
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 32), 4);      // block align
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 34), 32);     // bits
    EXPECT_EQ(wav.mid(38, 4), "fact");
    // The fact chunk holds the number of samples per channel, not bytes.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 46), 3u);
    EXPECT_EQ(wav.mid(50, 4), "data");
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 54), 12u);
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(qFromLittleEndian<float>(wav.constData() + 58 + 4 * i), samples[i]);
}

TEST(DebugClipTest, AnUnwritableFolderIsAnError)
{
    test::TempHome home;
    // A plain file stands where a parent folder is needed, so making "file/clips" fails whatever
    // rights the user running the test has.
    QFile blocker(home.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::vector<float> samples = {0.1f};
    EXPECT_FALSE(
        writeFloatWav(home.filePath(QStringLiteral("file/clips")), QStringLiteral("a.wav"), samples, 16000)
            .ok());
}

// Clips are written on pool threads, so two may make the missing folders at the same moment:
// the one that finds a folder just made by the other must still write its file.
TEST(DebugClipTest, ConcurrentWritersShareTheNewFolder)
{
    constexpr int kWriters = 8;
    const std::vector<float> samples = {0.25f};
    for (int round = 0; round < 20; ++round) {
        // Each round needs a new home, as the race exists only while the folders are missing.
        test::TempHome home;
        const QString folder = home.filePath(QStringLiteral("a/b/c/clips"));
        std::latch ready(kWriters);
        // Ints rather than bools: vector<bool> packs its elements into shared words, so threads
        // writing neighbouring ones would race.
        std::vector<int> failed(kWriters, 0);
        std::vector<std::thread> writers;
        for (int i = 0; i < kWriters; ++i) {
            writers.emplace_back([&, i] {
                // The latch releases all eight threads together, to make them meet while creating
                // the folders.
                ready.arrive_and_wait();
                failed[size_t(i)] =
                    writeFloatWav(folder, QStringLiteral("%1.wav").arg(i), samples, 16000).ok() ? 0 : 1;
            });
        }
        // Join before any ASSERT: a failed one returns from the test, and destroying a joinable
        // thread ends the program.
        for (std::thread &writer : writers)
            writer.join();
        ASSERT_EQ(std::accumulate(failed.begin(), failed.end(), 0), 0) << "round " << round;
        ASSERT_EQ(QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files).size(), kWriters);
    }
}

// The clip is written in the background, named by the time it is given (the caller's clock); an
// empty clip or a switched-off setting writes nothing.
TEST(DebugClipTest, AClipIsSavedInTheBackgroundOnlyWhenEnabledAndNotEmpty)
{
    test::TempHome home;
    const QString folder = home.filePath(QStringLiteral("clips"));
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc());
    // The first call has no samples and the second is switched off, so only the third may leave a
    // file.
    saveDebugClip({}, QStringLiteral("Meeting-speaker1-0.10"), 16000, when, true, folder);
    saveDebugClip({0.1f, 0.2f}, QStringLiteral("Meeting-speaker2-0.20"), 16000, when, false, folder);
    saveDebugClip({0.1f, 0.2f}, QStringLiteral("Me-speaker3-–"), 16000, when, true, folder);

    const auto files = [&] { return QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files); };
    ASSERT_TRUE(test::waitUntil([&] { return !files().isEmpty(); }));
    // A file can appear before its bytes are complete. Waiting for the pool lets the writing
    // finish before the size is checked, and gives a wrongly queued clip time to show up in the
    // count.
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_EQ(files().size(), 1);
    EXPECT_EQ(files().first(), QStringLiteral("1700000000123-Me-speaker3-–.wav"));
    // The 58-byte header plus two 4-byte floats.
    EXPECT_EQ(QFileInfo(QDir(folder).filePath(files().first())).size(), 58 + 8);
}
