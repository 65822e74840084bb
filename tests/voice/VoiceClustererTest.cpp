#include "voice/VoiceClusterer.h"

#include "PrintAngles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace daloro;
using namespace std::chrono_literals;
using Print = VoiceClusterer::Print;

namespace {

// Prints on one plane: the cosine distance of at(a) and at(b) is 1 − cos(b − a), so a table of
// distances becomes a table of angles.
Print at(double degrees)
{
    const double r = degrees * std::numbers::pi / 180;
    return {float(std::cos(r)), float(std::sin(r)), 0.0f};
}

constexpr auto kLong = 3000ms;
constexpr auto kShort = 1500ms;

// A clusterer whose voices were started by long lines at these angles, in order ("1", "2", ...).
VoiceClusterer withVoices(std::initializer_list<double> angles)
{
    VoiceClusterer c;
    for (const double a : angles)
        EXPECT_TRUE(c.label(at(a), kLong).isNew);
    return c;
}

const VoiceClusterer::Voice &voice(const VoiceClusterer &c, const QString &id)
{
    for (const auto &v : c.voices())
        if (v.id == id)
            return v;
    ADD_FAILURE() << "no voice " << id.toStdString();
    static VoiceClusterer::Voice none;
    return none;
}

} // namespace

TEST(VoiceClustererTest, AShortFirstLineStartsNoVoiceAndALineWithoutAPrintGoesToThePreviousSpeaker)
{
    VoiceClusterer c;
    // A short first line: "1", no distance, no voice.
    EXPECT_EQ(c.label(at(0), kShort), (VoiceClusterer::Outcome{QStringLiteral("1"), std::nullopt, false}));
    EXPECT_TRUE(c.voices().empty());
    // The first long line then starts voice 1, new, without a distance.
    EXPECT_EQ(c.label(at(0), kLong), (VoiceClusterer::Outcome{QStringLiteral("1"), std::nullopt, true}));
    c.label(at(170), kLong); // voice 2, the last speaker
    // No print: the previous speaker, no distance, nothing created.
    EXPECT_EQ(c.label(std::nullopt, 0ms),
              (VoiceClusterer::Outcome{QStringLiteral("2"), std::nullopt, false}));
    EXPECT_EQ(c.voices().size(), 2u);
    // 2499 ms is short, 2500 ms long.
    VoiceClusterer d;
    EXPECT_FALSE(d.label(at(0), 2499ms).isNew);
    EXPECT_TRUE(d.label(at(0), 2500ms).isNew);
}

TEST(VoiceClustererTest, ALongLineJoinsAVoiceWithinTheJoinDistanceAndStartsANewOneBeyondIt)
{
    struct Case
    {
        const char *what;
        double distance;
        QString label;
        bool isNew;
    };
    const std::vector<Case> cases = {
        {"just inside the join distance", 0.449, QStringLiteral("1"), false},
        {"just beyond it", 0.451, QStringLiteral("2"), true},
        {"far", 0.9, QStringLiteral("2"), true},
    };
    for (const Case &k : cases) {
        VoiceClusterer c = withVoices({0});
        const auto outcome = c.label(at(apart(k.distance)), kLong);
        EXPECT_EQ(outcome.label, k.label) << k.what;
        EXPECT_EQ(outcome.isNew, k.isNew) << k.what;
        ASSERT_TRUE(outcome.distance) << k.what;
        EXPECT_NEAR(*outcome.distance, k.distance, 1e-4) << k.what;
    }
}

TEST(VoiceClustererTest, ALongLineIsLearnedWhenCloseForItsVoiceSizeAndClearOfTheRunnerUp)
{
    struct Case
    {
        const char *what;
        int linesBefore; // lines voice 1 has learned
        double best;     // the line's distance to voice 1
        double runnerUp; // its distance to voice 2 (0: no voice 2)
        bool learned;
    };
    const std::vector<Case> cases = {
        {"0.30 from a voice of 2 lines: joins, not learned", 2, 0.30, 0, false},
        {"0.30 from a voice of 3 lines: learned", 3, 0.30, 0, true},
        {"0.24 from a voice of 2 lines: learned", 2, 0.24, 0, true},
        {"0.36 from a voice of 3 lines: not learned", 3, 0.36, 0, false},
        {"best 0.20, runner-up 0.28: margin too small", 1, 0.20, 0.28, false},
        {"best 0.20, runner-up 0.32: learned", 1, 0.20, 0.32, true},
    };
    for (const Case &k : cases) {
        VoiceClusterer c;
        for (int i = 0; i < k.linesBefore; ++i)
            c.label(at(0), kLong); // identical prints: each is learned by voice 1
        ASSERT_EQ(voice(c, QStringLiteral("1")).lines.size(), size_t(k.linesBefore)) << k.what;
        const double line = apart(k.best);
        if (k.runnerUp > 0)
            c.label(at(line + apart(k.runnerUp)), kLong); // voice 2 on the far side of the line
        const auto outcome = c.label(at(line), kLong);
        EXPECT_EQ(outcome.label, QStringLiteral("1")) << k.what;
        EXPECT_FALSE(outcome.isNew) << k.what;
        EXPECT_EQ(voice(c, QStringLiteral("1")).lines.size(), size_t(k.linesBefore + (k.learned ? 1 : 0)))
            << k.what;
    }
}

TEST(VoiceClustererTest, ALineEquallyFarFromTwoVoicesGoesToTheEarlierOne)
{
    VoiceClusterer c = withVoices({0, 120});
    const auto outcome = c.label(at(60), kLong); // 0.5 from both: too far, a new voice
    EXPECT_TRUE(outcome.isNew);
    // Exactly 0.29 from both (the same products): short and long lines join the earlier one.
    VoiceClusterer d = withVoices({0, 90});
    const float r = 1 / std::sqrt(2.0f);
    EXPECT_EQ(d.label(Print{r, r, 0}, kShort).label, QStringLiteral("1"));
    EXPECT_EQ(d.label(Print{r, r, 0}, kLong).label, QStringLiteral("1"));
}

TEST(VoiceClustererTest, AShortLineJoinsTheNearestVoiceStaysWithThePreviousSpeakerOrStartsAProvisionalOne)
{
    struct Case
    {
        const char *what;
        double nearest;  // distance of the line to voice 1
        double previous; // distance to voice 2, the previous speaker, on the far side
        QString label;
        bool isNew;
        double distance;
    };
    const std::vector<Case> cases = {
        {"nearest at 0.30 joins it", 0.299, 0.9, QStringLiteral("1"), false, 0.299},
        {"0.31 stays with a previous speaker at 0.60 or nearer", 0.31, 0.5, QStringLiteral("2"), false, 0.5},
        {"previous beyond 0.60, nearest at 0.50: the nearest", 0.5, 0.7, QStringLiteral("1"), false, 0.5},
        {"previous beyond 0.60, nearest at 0.65: a provisional voice", 0.65, 0.7, QStringLiteral("3"), true,
         0.65},
    };
    for (const Case &k : cases) {
        const double line = apart(k.nearest);
        VoiceClusterer c = withVoices({0, line + apart(k.previous)});
        const auto outcome = c.label(at(line), kShort);
        EXPECT_EQ(outcome.label, k.label) << k.what;
        EXPECT_EQ(outcome.isNew, k.isNew) << k.what;
        ASSERT_TRUE(outcome.distance) << k.what;
        EXPECT_NEAR(*outcome.distance, k.distance, 1e-4) << k.what;
        EXPECT_EQ(c.lastSpeaker(), k.label) << k.what;
        if (k.isNew) {
            const auto &v = voice(c, k.label);
            EXPECT_TRUE(v.provisional && v.lines.empty() && !v.embedding) << k.what;
        }
    }
    // Short lines teach nothing.
    VoiceClusterer c = withVoices({0});
    c.label(at(1), kShort);
    EXPECT_EQ(voice(c, QStringLiteral("1")).lines.size(), 1u);
}

TEST(VoiceClustererTest, AProvisionalVoiceLearnsItsFirstLongLine)
{
    // Voices 1 and 2 off the plane, 1 from everything on it.
    VoiceClusterer c;
    c.label(Print{0, 0, 1}, kLong);
    c.label(Print{0, 0, -1}, kLong);
    ASSERT_TRUE(c.label(at(0), kShort).isNew);
    ASSERT_EQ(c.lastSpeaker(), QStringLiteral("3"));
    // A long line 0.40 from it (above 0.25) joins and is learned, ending the provisional state.
    const auto outcome = c.label(at(apart(0.40)), kLong);
    EXPECT_EQ(outcome.label, QStringLiteral("3"));
    const auto &v = voice(c, QStringLiteral("3"));
    EXPECT_FALSE(v.provisional);
    EXPECT_EQ(v.lines.size(), 1u);
    ASSERT_TRUE(v.embedding);
}

TEST(VoiceClustererTest, ConfirmingSplittingMergingAndRestoringMoveLinesBetweenVoices)
{
    // confirm: the print leaves other voices' lines (voices left empty go) and joins "3", which is
    // created without moving the counter.
    VoiceClusterer c = withVoices({0, 170});
    c.confirm(at(0), QStringLiteral("3"));
    EXPECT_EQ(c.voices().size(), 2u); // voice 1 lost its only line
    EXPECT_EQ(voice(c, QStringLiteral("3")).confirmed, std::vector<Print>{at(0)});
    EXPECT_EQ(c.nextId(), 3);
    // Lines near the confirmed print now go to "3".
    EXPECT_EQ(c.label(at(5), kLong).label, QStringLiteral("3"));

    // split: without a print, only a number; with one, a voice of its own.
    VoiceClusterer s = withVoices({0, 170});
    EXPECT_EQ(s.split(std::nullopt), QStringLiteral("3"));
    EXPECT_EQ(s.voices().size(), 2u);
    EXPECT_EQ(s.split(at(170)), QStringLiteral("4"));
    EXPECT_EQ(s.voices().size(), 2u); // voice 2 gave up its only line and went
    EXPECT_EQ(s.centroid(QStringLiteral("4")), at(170));
    EXPECT_FALSE(s.centroid(QStringLiteral("2")));

    // merge: "2" goes, "1" gains its centroid as a confirmed print, the last speaker follows.
    VoiceClusterer m = withVoices({0, 170});
    ASSERT_EQ(m.lastSpeaker(), QStringLiteral("2"));
    m.merge(QStringLiteral("2"), QStringLiteral("1"));
    EXPECT_EQ(m.voices().size(), 1u);
    EXPECT_EQ(voice(m, QStringLiteral("1")).confirmed, std::vector<Print>{at(170)});
    EXPECT_EQ(m.lastSpeaker(), QStringLiteral("1"));
    const VoiceClusterer before = m;
    m.merge(QStringLiteral("9"), QStringLiteral("1"));
    m.merge(QStringLiteral("1"), QStringLiteral("1"));
    EXPECT_EQ(m, before);
    // Confirmed prints keep the newest eight.
    for (int i = 0; i < 10; ++i)
        m.confirm(at(i), QStringLiteral("1"));
    EXPECT_EQ(voice(m, QStringLiteral("1")).confirmed.size(), 8u);
    EXPECT_EQ(voice(m, QStringLiteral("1")).confirmed.back(), at(9));

    // restore with cutoff 4: the saved voices first, then current voices 4 and 5; voice 2 and a
    // voice whose label is not a number go; the counter never goes down.
    VoiceClusterer r = withVoices({0, 60, 120, 180, 240});
    r.confirm(at(300), QStringLiteral("x"));
    const std::vector<VoiceClusterer::Voice> saved = withVoices({10}).voices();
    r.restore(saved, 2, 4);
    std::vector<QString> ids;
    for (const auto &v : r.voices())
        ids.push_back(v.id);
    EXPECT_EQ(ids, (std::vector<QString>{QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("5")}));
    EXPECT_EQ(r.centroid(QStringLiteral("1")), at(10));
    EXPECT_EQ(r.nextId(), 6);
}

TEST(VoiceClustererTest, AVoiceKeepsItsNewestTwentyLines)
{
    VoiceClusterer c;
    for (int i = 0; i < 25; ++i)
        c.label(at(i * 0.1), kLong);
    const auto &v = voice(c, QStringLiteral("1"));
    EXPECT_EQ(v.lines.size(), 20u);
    EXPECT_EQ(v.lines.back(), at(2.4));
    EXPECT_EQ(c.distanceToLabel(at(0), QStringLiteral("7")), std::nullopt);
}
