/*
 * Renders real speech with eSpeak and checks that it is audible, can be aborted, and ends with a
 * reason when there is no voice. Rendered builds a job whose callbacks add up the samples and
 * store how it ended, both under a lock because they run on the renderer's worker. Each test polls
 * isEnded and reads the other fields only afterwards, so it relies on the ended callback being the
 * job's last.
 */
#include "platform/EspeakRenderer.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

using namespace daloro;
using namespace daloro::test;

namespace {

// What one job handed back, filled on the renderer's worker.
struct Rendered
{
    std::mutex lock;
    qint64 samples = 0;
    int loudest = 0;
    // Unset while the job runs, an empty string after a normal or aborted end, and otherwise the
    // reason for the failure.
    std::optional<QString> ended;

    EspeakRenderer::Job job(const QString &text, MeetingLanguage language,
                            std::function<void(qint64)> afterSamples = {})
    {
        EspeakRenderer::Job job;
        job.text = text;
        job.language = language;
        // The callbacks point back to this object, so it must outlive the job.
        job.samples = [this, afterSamples](const qint16 *data, int count) {
            qint64 total = 0;
            {
                std::lock_guard guard(lock);
                samples += count;
                // Widened to int first, since the magnitude of -32768 is 32768, which does not fit
                // in a qint16.
                for (int i = 0; i < count; ++i)
                    loudest = std::max(loudest, std::abs(int(data[i])));
                total = samples;
            }
            // Called after the lock is released, so the callback may itself use isEnded without a
            // deadlock.
            if (afterSamples)
                afterSamples(total);
        };
        job.ended = [this](const QString &error) {
            std::lock_guard guard(lock);
            ended = error;
        };
        return job;
    }
    bool isEnded()
    {
        std::lock_guard guard(lock);
        return ended.has_value();
    }
};

TEST(EspeakRenderer, RendersPlainTextInEveryOfferedLanguageAndAbortsOnRequest)
{
    EspeakRenderer renderer;
    const std::pair<MeetingLanguage, const char *> texts[] = {
        {MeetingLanguage::english, "Yes, of course."}, {MeetingLanguage::chinese, "好的，没问题。"},
        {MeetingLanguage::korean, "네, 알겠습니다."},  {MeetingLanguage::spanish, "Sí, claro."},
        {MeetingLanguage::french, "Oui, bien sûr."},   {MeetingLanguage::german, "Ja, natürlich."},
        {MeetingLanguage::italian, "Sì, certo."},      {MeetingLanguage::portuguese, "Sim, claro."},
    };
    for (const auto &[language, text] : texts) {
        SCOPED_TRACE(toString(language).toStdString());
        Rendered rendered;
        renderer.render(rendered.job(QString::fromUtf8(text), language));
        ASSERT_TRUE(waitUntil([&] { return rendered.isEnded(); }));
        // An unset optional never equals a QString, so this also requires that the end was
        // reported.
        EXPECT_EQ(rendered.ended, QString());
        // At least a quarter of a second of audible speech.
        EXPECT_GT(rendered.samples, EspeakRenderer::kSampleRate / 4);
        // Full scale is 32767, so the peak must pass about 3% of it, which rules out silence of
        // the right length.
        EXPECT_GT(rendered.loudest, 1000);
    }

    // A long text aborted after its first pieces ends early, without an error.
    Rendered aborted;
    auto job = aborted.job(
        QStringLiteral("This sentence is long enough to be rendered in many pieces. ").repeated(40),
        MeetingLanguage::english);
    // The original callback and the abort flag are copied into the lambda because the job is moved
    // away afterwards. The flag is raised as soon as the first piece has been counted.
    job.samples = [&, inner = job.samples, abort = job.abort](const qint16 *data, int count) {
        inner(data, count);
        abort->store(true);
    };
    renderer.render(std::move(job));
    ASSERT_TRUE(waitUntil([&] { return aborted.isEnded(); }));
    EXPECT_EQ(aborted.ended, QString());
    // The text is 2400 characters long, far more than a second of speech, so a total below one
    // second shows that the abort took effect.
    EXPECT_LT(aborted.samples, EspeakRenderer::kSampleRate);
}

TEST(EspeakRenderer, ALanguageWithoutAVoiceEndsWithItsReason)
{
    EspeakRenderer renderer;
    Rendered rendered;
    renderer.render(rendered.job(QStringLiteral("こんにちは"), MeetingLanguage::japanese));
    ASSERT_TRUE(waitUntil([&] { return rendered.isEnded(); }));
    EXPECT_EQ(rendered.ended, QStringLiteral("no voice for ja"));
    // The failure must come before any sound is handed over.
    EXPECT_EQ(rendered.samples, 0);
}

} // namespace
