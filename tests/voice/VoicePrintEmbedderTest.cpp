/*
 * Tests how audio samples become one voice print, at three levels. embedWith is run on a fake
 * window model to pin down the cutting into windows, the averaging and the error results. An
 * embedder object is then driven through its asynchronous calls with loaders the tests control,
 * which shows when the model is loaded and how pending jobs end. Last, the real LogMelVoiceModel
 * is loaded from files written into a temporary home, and its built-in constants are checked on
 * synthetic tones. Sample counts are at 16000 per second throughout, so 48000 samples are 3 s.
 */
#include "voice/VoicePrintEmbedder.h"
#include "voice/LogMelVoiceModel.h"
#include "voice/VoicePrint.h"

#include "support/TempHome.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>

using namespace daloro;

namespace {

// A window model that records the length of every window and answers with a print chosen per
// call: the window's index along one axis, or a fixed answer.
class FakeWindowModel final : public VoiceWindowModel
{
public:
    enum class Answer { indexAxis, zeros, nan, failure };
    explicit FakeWindowModel(Answer answer = Answer::indexAxis)
        : m_answer(answer)
    {}
    QString family() const override { return QStringLiteral("fake-1"); }
    Result<std::vector<float>, VoiceError> embedWindow(std::span<const float> samples) const override
    {
        // Recorded before the answer is chosen, so a window that is then refused still counts.
        m_lengths.push_back(qsizetype(samples.size()));
        std::vector<float> print(4, 0.0f);
        switch (m_answer) {
        case Answer::indexAxis:
            // The length was pushed just above, so size() - 1 is this window's index. The print
            // has four axes, so one model object can serve at most four windows with this answer.
            print[m_lengths.size() - 1] = 1;
            break;
        case Answer::zeros:
            break;
        case Answer::nan:
            print[0] = std::numeric_limits<float>::quiet_NaN();
            break;
        case Answer::failure:
            return fail(VoiceError::modelDamaged(QStringLiteral("window refused")));
        }
        return print;
    }
    // Mutable because embedWindow is const. There is no lock, so the tests read it only on a local
    // model after embedWith has returned.
    mutable std::vector<qsizetype> m_lengths;

private:
    Answer m_answer;
};

// Sums a sine at hz and a half as strong one at 3.1 times hz, so the peak stays within 1.5 times
// the amplitude: 0.45 by default. For example, tone(48000, 180) is 3 s of 180 Hz and 558 Hz.
std::vector<float> tone(qsizetype count, double hz, float amplitude = 0.3f)
{
    std::vector<float> samples(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        samples[size_t(i)] =
            amplitude * float(std::sin(2 * std::numbers::pi * hz * double(i) / 16000) +
                              0.5 * std::sin(2 * std::numbers::pi * 3.1 * hz * double(i) / 16000));
    return samples;
}

} // namespace

TEST(VoicePrintEmbedderTest, ARecordingIsCutIntoTenSecondWindowsWithATailOfThreeSecondsOrMore)
{
    struct Case
    {
        qsizetype samples;
        std::vector<qsizetype> windows;
    };
    // 160000 samples are 10 s and 48000 are 3 s. The pair 47999 and 48000 sits on either side of
    // the tail limit. The first case is shorter than that limit and still gives a window, because
    // the limit applies only after a full window.
    const std::vector<Case> cases = {
        {40000, {40000}},                  // short recording: one window of all of it
        {160000, {160000}},                // exactly one window
        {160000 + 47999, {160000}},        // a short tail after a full window is dropped
        {160000 + 48000, {160000, 48000}}, // a 3 s tail counts
        {320000, {160000, 160000}},        // two full windows
        {320000 + 1, {160000, 160000}},
    };
    for (const Case &c : cases) {
        // A fresh model for each case, since its recorded lengths choose the axis and must start
        // empty.
        FakeWindowModel model;
        const auto print = VoicePrintEmbedder::embedWith(model, std::vector<float>(size_t(c.samples), 0.1f));
        EXPECT_EQ(model.m_lengths, c.windows) << c.samples;
        ASSERT_TRUE(print.ok()) << c.samples;
        // The windows' prints are averaged and normalised: each axis equally.
        const float share = 1 / std::sqrt(float(c.windows.size()));
        // Two windows answer (1, 0, 0, 0) and (0, 1, 0, 0). Their mean (0.5, 0.5, 0, 0) has norm
        // 0.7071, so each axis ends at 0.7071. The 160000 + 48000 case expects the same values, so
        // a 3 s tail weighs as much as a full 10 s window.
        for (size_t i = 0; i < c.windows.size(); ++i)
            EXPECT_NEAR((*print)[i], share, 1e-6) << c.samples;
    }
}

TEST(VoicePrintEmbedderTest, EmptyZeroOrNaNPrintsAreUnusableAndARefusedWindowFailsThePrint)
{
    FakeWindowModel empty;
    EXPECT_EQ(VoicePrintEmbedder::embedWith(empty, {}).error(), VoiceError::unusableEmbedding());
    // With no samples the model is not called at all, so the error comes from embedWith itself.
    EXPECT_TRUE(empty.m_lengths.empty());

    // 320000 samples give two windows, both answered with zeros. Their mean has no direction, so
    // it cannot be scaled to unit length and must end as an error.
    FakeWindowModel zeros(FakeWindowModel::Answer::zeros);
    EXPECT_EQ(VoicePrintEmbedder::embedWith(zeros, std::vector<float>(320000)).error(),
              VoiceError::unusableEmbedding());
    // One NaN element among four is enough to make the whole print unusable.
    FakeWindowModel nan(FakeWindowModel::Answer::nan);
    EXPECT_EQ(VoicePrintEmbedder::embedWith(nan, std::vector<float>(1000)).error(),
              VoiceError::unusableEmbedding());

    // A window the model refuses fails the whole print with the model's error.
    FakeWindowModel refusing(FakeWindowModel::Answer::failure);
    // 200000 samples make a single window: the 40000 left after the first 160000 are under the
    // 48000 a tail needs. The count of 1 below therefore shows that a refused window is not tried
    // again. Only the kind is compared, as the error also carries the model's own text.
    EXPECT_EQ(VoicePrintEmbedder::embedWith(refusing, std::vector<float>(200000)).error().kind(),
              VoiceError::Kind::modelDamaged);
    EXPECT_EQ(refusing.m_lengths.size(), 1u);
}

TEST(VoicePrintEmbedderTest, TheModelIsLoadedOnceForAllJobsAndRetriedAfterAFailure)
{
    // Both counters are shared pointers captured by value, so the loader keeps them alive however
    // long the embedder holds it. They are atomic so that the loader may run on another thread
    // than the test.
    auto loads = std::make_shared<std::atomic<int>>(0);
    auto failFirst = std::make_shared<std::atomic<bool>>(true);
    VoicePrintEmbedder embedder(
        [loads, failFirst]() -> Result<std::shared_ptr<const VoiceWindowModel>, VoiceError> {
            ++*loads;
            // exchange returns the old value and stores false, so only the first load fails.
            if (failFirst->exchange(false))
                return fail(VoiceError::modelMissing(QStringLiteral("/nowhere")));
            return std::shared_ptr<const VoiceWindowModel>(std::make_shared<FakeWindowModel>());
        },
        QStringLiteral("fake-1"));

    const auto first = test::runTask(embedder.prepare());
    // The outer value says whether the task came to a result at all; the result inside it says
    // success or error. The outer one has to be checked before it is dereferenced.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->error().kind(), VoiceError::Kind::modelMissing);
    EXPECT_EQ(*loads, 1);

    // Three requests at once after the failure: one new load serves them all, in order.
    auto a = embedder.embed(std::vector<float>(1000, 0.1f));
    auto b = embedder.prepare();
    auto c = embedder.embed({});
    // Waiting starts only after all three requests were made. Waiting for each before making the
    // next would not show that requests pending together share a load.
    const auto ra = test::runTask(std::move(a));
    const auto rb = test::runTask(std::move(b));
    const auto rc = test::runTask(std::move(c));
    ASSERT_TRUE(ra && rb && rc);
    EXPECT_TRUE(ra->ok());
    EXPECT_TRUE(rb->ok());
    // Empty input still makes the model ready, then is unusable.
    EXPECT_EQ(rc->error(), VoiceError::unusableEmbedding());
    // One failed load plus one shared load. A load for each request would give 4, and a remembered
    // failure would leave it at 1.
    EXPECT_EQ(*loads, 2);
    EXPECT_EQ(embedder.family(), QStringLiteral("fake-1"));
}

TEST(VoicePrintEmbedderTest, JobsLeftWhenTheEmbedderStopsEndAsStopped)
{
    // While the gate is closed a load cannot finish. Both embed calls below are made in that
    // state, so they have to return without waiting for the model.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    auto embedder = std::make_unique<VoicePrintEmbedder>(
        [gate]() -> Result<std::shared_ptr<const VoiceWindowModel>, VoiceError> {
            while (!gate->load())
                QThread::yieldCurrentThread();
            return std::shared_ptr<const VoiceWindowModel>(std::make_shared<FakeWindowModel>());
        },
        QStringLiteral("fake-1"));
    auto running = embedder->embed(std::vector<float>(1000, 0.1f));
    auto queued = embedder->embed(std::vector<float>(1000, 0.1f));
    // The first job is held in its load while the embedder goes away; the second never runs.
    gate->store(true);
    // The gate has to be open before this: if destruction waits for the running load, a closed
    // gate would hang the test here.
    embedder.reset();
    // The tasks are awaited after the embedder is gone, so each must still come to a result
    // without it.
    const auto first = test::runTask(std::move(running));
    const auto second = test::runTask(std::move(queued));
    ASSERT_TRUE(first && second);
    // Once the gate is open, thread timing decides how far each job gets before the embedder
    // stops. Either job may therefore succeed; what is fixed is that both end, and that the error
    // is stopped when there is no print.
    EXPECT_TRUE(first->ok() || first->error() == VoiceError::stopped());
    if (!second->ok()) {
        EXPECT_EQ(second->error(), VoiceError::stopped());
    }
}

TEST(LogMelVoiceModelTest, TheLoaderRefusesWhatIsNotOurModel)
{
    test::TempHome home;
    // The local QFile closes when the lambda returns, which flushes the bytes before load opens
    // the path.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(home.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    LogMelVoiceModel::Constants constants{std::vector<float>(LogMelVoiceModel::kStatistics, 0.5f),
                                          std::vector<float>(LogMelVoiceModel::kStatistics, 2.0f), 0.5f};
    const QByteArray good = LogMelVoiceModel::serialize(constants);
    QByteArray otherVersion = good;
    // Replacing in the serialized bytes changes the family name alone and leaves the rest a good
    // model. If the name were not found, the bytes would stay loadable and the case would fail.
    otherVersion.replace(LogMelVoiceModel::kFamily, "daloro-logmel-0");
    QByteArray otherFamily = good;
    otherFamily.replace(LogMelVoiceModel::kFamily, "wespeaker_v2");
    // serialize writes out constants that load refuses, so the shape and range checks under test
    // are those made on loading.
    QByteArray shortMean = LogMelVoiceModel::serialize({std::vector<float>(3), constants.scale});
    QByteArray zeroScale = LogMelVoiceModel::serialize(
        {constants.mean, std::vector<float>(LogMelVoiceModel::kStatistics, 0.0f)});
    QByteArray noOffset = good;
    // The quotes are part of the pattern, so only a whole key is renamed. The value stays in the
    // file under a key the loader does not accept in its place.
    noOffset.replace("\"offset\"", "\"offsets\"");
    QByteArray noFullWeight = good;
    noFullWeight.replace("\"fullWeight\"", "\"weight\"");
    LogMelVoiceModel::Constants negativeWeight = constants;
    negativeWeight.fullWeight = -1;
    LogMelVoiceModel::Constants projected = constants;
    // Directions are stored end to end in one flat list: here two of kFullStatistics values each,
    // and below one of kNarrowStatistics.
    projected.nuisance.assign(2 * size_t(LogMelVoiceModel::kFullStatistics), 0.1f);
    projected.narrowNuisance.assign(size_t(LogMelVoiceModel::kNarrowStatistics), 0.1f);
    const QByteArray withProjection = LogMelVoiceModel::serialize(projected);
    LogMelVoiceModel::Constants cut = projected;
    // Five values do not make up whole directions, so the list has to be refused rather than read
    // in part.
    cut.nuisance.resize(5);
    LogMelVoiceModel::Constants narrowCut = projected;
    // The narrow list is measured against its own direction length, so a length that suits the
    // full list is refused here.
    narrowCut.narrowNuisance.resize(LogMelVoiceModel::kFullStatistics);

    struct Case
    {
        const char *what;
        QString path;
        // Empty means that the load must succeed.
        std::optional<VoiceError::Kind> error;
    };
    // The files are written while this table is built, so each needs its own name: a reused name
    // would leave an earlier case with the later bytes. good.json is used once more after the
    // loop, as the target of the link.
    const std::vector<Case> cases = {
        {"our model", write(QStringLiteral("good.json"), good), std::nullopt},
        {"the built-in model", QString::fromLatin1(LogMelVoiceModel::kBuiltInPath), std::nullopt},
        {"missing", home.filePath(QStringLiteral("absent.json")), VoiceError::Kind::modelMissing},
        {"not JSON", write(QStringLiteral("text.json"), "mean: 1"), VoiceError::Kind::modelDamaged},
        {"no family", write(QStringLiteral("nofamily.json"), R"({"mean":[],"scale":[]})"),
         VoiceError::Kind::modelDamaged},
        {"another version", write(QStringLiteral("v0.json"), otherVersion),
         VoiceError::Kind::modelOtherFamily},
        {"another family", write(QStringLiteral("we.json"), otherFamily), VoiceError::Kind::modelOtherFamily},
        {"wrong shape", write(QStringLiteral("short.json"), shortMean), VoiceError::Kind::modelDamaged},
        {"all-zero scale", write(QStringLiteral("zero.json"), zeroScale), VoiceError::Kind::modelDamaged},
        {"no offset", write(QStringLiteral("nooffset.json"), noOffset), VoiceError::Kind::modelDamaged},
        {"no weight of the full band", write(QStringLiteral("noweight.json"), noFullWeight),
         VoiceError::Kind::modelDamaged},
        {"a negative weight of the full band",
         write(QStringLiteral("negative.json"), LogMelVoiceModel::serialize(negativeWeight)),
         VoiceError::Kind::modelDamaged},
        {"with nuisance directions", write(QStringLiteral("projected.json"), withProjection), std::nullopt},
        {"a cut nuisance direction", write(QStringLiteral("cut.json"), LogMelVoiceModel::serialize(cut)),
         VoiceError::Kind::modelDamaged},
        {"a narrow direction of the full part's length",
         write(QStringLiteral("narrowcut.json"), LogMelVoiceModel::serialize(narrowCut)),
         VoiceError::Kind::modelDamaged},
        {"too large",
         write(QStringLiteral("big.json"), QByteArray(LogMelVoiceModel::kMaxFileBytes + 10, ' ')),
         VoiceError::Kind::modelDamaged},
    };
    for (const Case &c : cases) {
        const auto model = LogMelVoiceModel::load(c.path);
        if (!c.error) {
            // An assertion rather than an expectation, because the next line dereferences the
            // model.
            ASSERT_TRUE(model.ok()) << c.what << ": " << model.error().message().toStdString();
            EXPECT_EQ((*model)->family(), QString::fromLatin1(LogMelVoiceModel::kFamily));
        } else {
            ASSERT_FALSE(model.ok()) << c.what;
            EXPECT_EQ(model.error().kind(), *c.error) << c.what;
        }
    }
    // A link to a good model is not followed.
    const QString link = home.filePath(QStringLiteral("link.json"));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("good.json")), link));
    EXPECT_EQ(LogMelVoiceModel::load(link).error().kind(), VoiceError::Kind::modelDamaged);
}

TEST(LogMelVoiceModelTest, PrintsIgnoreGainAndGateSilence)
{
    const auto model = LogMelVoiceModel::load(QString::fromLatin1(LogMelVoiceModel::kBuiltInPath));
    ASSERT_TRUE(model.ok());
    const auto loud = tone(48000, 180);
    std::vector<float> quiet = loud;
    for (float &x : quiet)
        x *= 0.1f;
    // Silence before and after the same sound changes nothing once gated.
    std::vector<float> padded(16000, 0.0f);
    // The padded sound is 16000 + 48000 + 16000 = 80000 samples, or 5 s. That is under one full
    // window, so sound and silence reach the model together, and the silence has to be dropped
    // inside the window.
    padded.insert(padded.end(), loud.begin(), loud.end());
    padded.insert(padded.end(), 16000, 0.0f);

    const auto a = VoicePrintEmbedder::embedWith(**model, loud);
    const auto b = VoicePrintEmbedder::embedWith(**model, quiet);
    const auto c = VoicePrintEmbedder::embedWith(**model, padded);
    const auto other = VoicePrintEmbedder::embedWith(**model, tone(48000, 420));
    ASSERT_TRUE(a.ok() && b.ok() && c.ok() && other.ok());
    EXPECT_EQ(a->size(), size_t(LogMelVoiceModel::kDimension));
    // The three bounds belong together: a tenfold change of level (0.01) and added silence (0.05)
    // must both move the print less than another pitch does (0.1).
    EXPECT_LT(VoicePrint::cosineDistance(*a, *b), 0.01f);
    EXPECT_LT(VoicePrint::cosineDistance(*a, *c), 0.05f);
    EXPECT_GT(VoicePrint::cosineDistance(*a, *other), 0.1f);
    // Nothing but silence (or a whisper under the floor) is unusable.
    EXPECT_EQ(VoicePrintEmbedder::embedWith(**model, std::vector<float>(48000, 0.0f)).error(),
              VoiceError::unusableEmbedding());
    // This tone peaks at no more than 0.000015, while the quiet copy above, which must give a
    // print, reaches up to 0.045. Independence from gain therefore holds only above the floor.
    EXPECT_EQ(VoicePrintEmbedder::embedWith(**model, tone(48000, 180, 1e-5f)).error(),
              VoiceError::unusableEmbedding());
}
