/*
 * Checks how much of a known speech is recognised in a recording of it. The words are bursts of
 * seeded noise, and each test builds its meeting audio from them in memory, so no sound device is
 * needed. One test pins down how correlation results map to lags. The others damage or mix the
 * audio in known ways and run judgeWords on it, whose verdicts withoutWords then needs to take the
 * speech out before searchWord looks for another voice. Positions are sample counts, and speech(),
 * lead() and the tests share an offset of 700 ms that has to stay the same in all of them.
 */
#include "MeetingAudioCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <random>

namespace daloro::trial {
namespace {

constexpr int kRate = 16000;

// Widens before multiplying, so long durations do not overflow int. At 16 samples per millisecond
// the division is exact: ms(150) is 2400.
qsizetype ms(int milliseconds)
{
    return qsizetype(milliseconds) * kRate / 1000;
}

// A made-up word: noise of its own under a rise and fall, as loud as speech.
std::vector<float> word(unsigned seed, int milliseconds)
{
    // The same seed gives the same word on every run. The algorithm of std::normal_distribution is
    // left to the standard library, so another library may produce other samples.
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0F, 0.15F);
    std::vector<float> samples(size_t(ms(milliseconds)));
    for (size_t i = 0; i < samples.size(); ++i) {
        // The half-sample offset keeps the angle strictly between 0 and pi, so the sine stays
        // positive and its square root is defined. Because of that root it is the word's power,
        // not its amplitude, that follows the sine.
        const double envelope = std::sin(std::numbers::pi * (double(i) + 0.5) / double(samples.size()));
        samples[i] = float(std::sqrt(envelope)) * noise(random);
    }
    return samples;
}

// Ten words with 150 ms pauses.
struct Speech
{
    std::vector<float> played;
    // Spans index into `played` and leave out the pause after each word.
    std::vector<WordSpan> words;
};

// Lengths cycle through 250, 280, 310 and 340 ms. Words 0, 1 and 2 therefore start at 0, 400 and
// 830 ms, which the expected figures of the tests below depend on.
Speech speech()
{
    Speech speech;
    for (int i = 0; i < 10; ++i) {
        std::vector<float> sound = word(unsigned(100 + i), 250 + 30 * (i % 4));
        if (i == 2) {
            // A quiet voiced end: 60 ms of a 440 Hz tone, in phase with a tone that starts 700 ms
            // before the speech (lead()).
            const auto start = qsizetype(speech.played.size()) + qsizetype(sound.size()) + ms(700);
            // The tone counts as part of word 2, which becomes 310 + 60 = 370 ms long, so word 3
            // starts at 830 + 370 + 150 = 1350 ms.
            for (qsizetype k = 0; k < ms(60); ++k)
                sound.push_back(0.045F *
                                float(std::sin(2 * std::numbers::pi * 440.0 * double(start + k) / kRate)));
        }
        // Must come before the samples are appended: the size of `played` at this point is the
        // word's start.
        speech.words.push_back(
            {QStringLiteral("w%1").arg(i), qsizetype(speech.played.size()), qsizetype(sound.size())});
        speech.played.insert(speech.played.end(), sound.begin(), sound.end());
        speech.played.insert(speech.played.end(), size_t(ms(150)), 0.0F);
    }
    return speech;
}

TEST(MeetingAudioCheck, CorrelationFindsAPatternAtItsLagBothWays)
{
    const std::vector<float> pattern = word(1, 200);
    const std::vector<float> noise = word(2, 1000);
    struct Case
    {
        const char *name;
        qsizetype lag; // where the pattern's first sample lies in the signal; negative: before it
    };
    for (const Case &c :
         {Case{"inside", ms(430)}, Case{"at the start", 0}, Case{"cut at the start", -ms(50)}}) {
        SCOPED_TRACE(c.name);
        std::vector<float> signal;
        for (float sample : noise)
            signal.push_back(0.2F * sample);
        // A negative lag drops the pattern's head: at -50 ms its first 800 samples are skipped and
        // the other 2400 start the signal.
        for (qsizetype i = 0; i < qsizetype(pattern.size()); ++i)
            if (c.lag + i >= 0)
                signal[size_t(c.lag + i)] += pattern[size_t(i)];
        const std::vector<double> raw = crossCorrelation(signal, pattern);
        ASSERT_EQ(raw.size(), signal.size() + pattern.size() - 1);
        const auto best = std::max_element(raw.begin(), raw.end()) - raw.begin();
        // Index 0 of the raw result is the lag at which only the pattern's last sample overlaps
        // the signal's first, so the lag is the index less (pattern size - 1). For -800 with 3200
        // samples the peak lies at 2399.
        EXPECT_EQ(best - qsizetype(pattern.size() - 1), c.lag);
        // The normalised form covers only places where the whole pattern fits, so its index is the
        // lag itself and a cut pattern has no entry.
        if (c.lag >= 0) {
            const std::vector<double> normalised = normalisedCorrelation(signal, pattern);
            const auto place = std::max_element(normalised.begin(), normalised.end()) - normalised.begin();
            EXPECT_EQ(place, c.lag);
            // The background, at a fifth of its loudness, keeps the peak a little below 1; the
            // bound after this one leaves room for rounding.
            EXPECT_GT(normalised[size_t(place)], 0.9);
            EXPECT_LE(normalised[size_t(place)], 1.0 + 1e-9);
        }
    }
    // The arguments are swapped on purpose: a 1000 ms pattern fits nowhere in a 200 ms signal.
    EXPECT_TRUE(normalisedCorrelation(pattern, noise).empty());
    // Silence correlates with nothing rather than dividing by zero.
    const std::vector<double> silent =
        normalisedCorrelation(std::vector<float>(1000, 0.0F), std::span<const float>(pattern).first(100));
    // A NaN from dividing by zero energy would fail this comparison too.
    for (double value : silent)
        EXPECT_EQ(value, 0.0);
}

// What the meeting audio did to the speech, and what each word should be judged.
struct Fault
{
    const char *name;
    // Builds the damaged meeting audio from the clean speech.
    std::function<std::vector<float>(const Speech &)> meeting;
    // Per word: the state, and the least and most ms missing beyond the first word's first 100 ms.
    std::map<int, WordVerdict::State> states;
    // Words left out of a map are not checked for that property.
    std::map<int, std::pair<int, int>> missing;
    // Least and most shift in ms; positive means later than in the clean audio.
    std::map<int, std::pair<double, double>> shifts;
};

// A sample at offset p of `played` ends up at ms(700) + p, the sum the faults use to hit a given
// word. The silence at both ends leaves room around the first and last words.
std::vector<float> lead(const std::vector<float> &played, float gain = 0.9F)
{
    std::vector<float> meeting(size_t(ms(700)), 0.0F);
    for (float sample : played)
        meeting.push_back(gain * sample);
    meeting.insert(meeting.end(), size_t(ms(500)), 0.0F);
    return meeting;
}

TEST(MeetingAudioCheck, JudgesEachWordByWhatReachedTheMeetingAudio)
{
    using State = WordVerdict::State;
    const Speech s = speech();
    const std::vector<Fault> faults = {
        {"all there, a quiet tone under it",
         [](const Speech &speech) {
             std::vector<float> meeting = lead(speech.played);
             for (size_t i = 0; i < meeting.size(); ++i)
                 meeting[i] += 0.03F * float(std::sin(2 * std::numbers::pi * 440.0 * double(i) / kRate));
             return meeting;
         },
         {{0, State::whole}, {4, State::whole}, {9, State::whole}},
         {{0, {0, 0}}, {9, {0, 0}}},
         {{5, {0, 0}}}},
        {"another sound as loud as a word's quiet end and against it: that end is not judged",
         [](const Speech &speech) {
             // The end of word 2 is a 440 Hz tone 13 dB below the word's loudest, and
             // another program plays the same tone in opposite phase all through.
             std::vector<float> meeting = lead(speech.played);
             // Same amplitude as the tone after lead()'s gain of 0.9, so the last 60 ms of word 2
             // cancel to near silence while the tone sounds everywhere else. The word must still
             // be judged whole.
             for (size_t i = 0; i < meeting.size(); ++i)
                 meeting[i] -=
                     0.9F * 0.045F * float(std::sin(2 * std::numbers::pi * 440.0 * double(i) / kRate));
             return meeting;
         },
         {{1, State::whole}, {2, State::whole}, {3, State::whole}},
         {{2, {0, 0}}},
         {}},
        {"the first 60 ms lost: allowed",
         [](const Speech &speech) {
             std::vector<float> meeting = lead(speech.played);
             // Word 0 counts as clipped, yet nothing is reported missing, since 60 ms lie within
             // the 100 ms allowed at the start of the first word.
             std::fill_n(meeting.begin() + ms(700), ms(60), 0.0F);
             return meeting;
         },
         {{0, State::clipped}, {1, State::whole}},
         {{0, {0, 0}}},
         {}},
        {"the first second lost",
         [](const Speech &speech) {
             std::vector<float> meeting = lead(speech.played);
             // Word 0 loses 250 ms, of which 100 are allowed, leaving 150. Word 1 loses all its
             // 280 ms, and word 2 loses 1000 - 830 = 170. The expected ranges allow 10 ms either
             // way.
             std::fill_n(meeting.begin() + ms(700), ms(1000), 0.0F);
             return meeting;
         },
         // Words 0 and 1 lie within it; word 2 runs from 830 to 1140 ms.
         {{0, State::missing}, {1, State::missing}, {2, State::clipped}, {3, State::whole}},
         {{0, {140, 160}}, {1, {270, 290}}, {2, {160, 180}}},
         {}},
        {"a word's middle dropped and the rest moved up",
         [](const Speech &speech) {
             std::vector<float> meeting = lead(speech.played);
             const qsizetype middle = ms(700) + speech.words[5].start + ms(100);
             // Cuts 100 to 150 ms into word 5, so every later word arrives 50 ms early, a shift of
             // -50, without being damaged itself.
             meeting.erase(meeting.begin() + middle, meeting.begin() + middle + ms(50));
             return meeting;
         },
         {{4, State::whole}, {5, State::clipped}, {6, State::whole}, {9, State::whole}},
         {{5, {40, 60}}, {6, {0, 0}}},
         {{4, {0, 0}}, {6, {-50, -50}}, {9, {-50, -50}}}},
        {"silence put in before a word",
         [](const Speech &speech) {
             std::vector<float> meeting = lead(speech.played);
             // 20 ms before the word is still inside the 150 ms pause, so the inserted silence
             // splits no word and only delays word 7 and those after it.
             const qsizetype before = ms(700) + speech.words[7].start - ms(20);
             meeting.insert(meeting.begin() + before, size_t(ms(40)), 0.0F);
             return meeting;
         },
         {{6, State::whole}, {7, State::whole}, {8, State::whole}},
         {{7, {0, 0}}},
         {{6, {0, 0}}, {7, {40, 40}}, {8, {40, 40}}}},
        {"one word missing, another at a tenth of its loudness",
         [](const Speech &speech) {
             std::vector<float> meeting = lead(speech.played);
             std::fill_n(meeting.begin() + ms(700) + speech.words[3].start, speech.words[3].length, 0.0F);
             // Word 6 is still there but too quiet, and is expected to be judged missing like the
             // silenced word 3.
             for (qsizetype i = 0; i < speech.words[6].length; ++i)
                 meeting[size_t(ms(700) + speech.words[6].start + i)] *= 0.1F;
             return meeting;
         },
         {{2, State::whole}, {3, State::missing}, {4, State::whole}, {6, State::missing}},
         {{3, {250, 340}}},
         {}},
    };
    for (const Fault &fault : faults) {
        SCOPED_TRACE(fault.name);
        const std::vector<float> meeting = fault.meeting(s);
        const std::vector<WordVerdict> verdicts = judgeWords(meeting, s.played, s.words, kRate);
        // Stops here on a mismatch, because the loops below index the verdicts by word number.
        ASSERT_EQ(verdicts.size(), s.words.size());
        for (const auto &[index, state] : fault.states)
            EXPECT_EQ(int(verdicts[size_t(index)].state), int(state)) << "word " << index;
        for (const auto &[index, range] : fault.missing) {
            EXPECT_GE(verdicts[size_t(index)].missingBeyondStartMs, range.first) << "word " << index;
            EXPECT_LE(verdicts[size_t(index)].missingBeyondStartMs, range.second) << "word " << index;
        }
        // One more millisecond is allowed at each end, so an expected -50 accepts -51 to -49.
        for (const auto &[index, range] : fault.shifts) {
            EXPECT_GE(verdicts[size_t(index)].shiftMs, range.first - 1) << "word " << index;
            EXPECT_LE(verdicts[size_t(index)].shiftMs, range.second + 1) << "word " << index;
        }
    }
}

// The read aloud's words are looked for in the meeting audio less the other program's speech.
TEST(MeetingAudioCheck, FindsAnotherVoiceWholeOrByItsStartOnly)
{
    const std::vector<float> spoken = word(7, 350);
    const Speech s = speech();
    struct Case
    {
        const char *name;
        qsizetype length; // how much of the word is put into the meeting audio
        float gain;
        bool found;
    };
    for (const Case &c : {Case{"whole over other speech", ms(350), 1.0F, true},
                          Case{"its first 60 ms only", ms(60), 1.0F, true}, Case{"absent", 0, 1.0F, false},
                          Case{"at a twentieth of its loudness", ms(350), 0.05F, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<float> meeting = lead(s.played, 0.5F);
        // 700 + 830 + 40 = 1570 ms, inside word 2, so the spoken word has to be found underneath
        // other speech.
        const qsizetype at = ms(700) + s.words[2].start + ms(40);
        for (qsizetype i = 0; i < c.length; ++i)
            meeting[size_t(at + i)] += c.gain * spoken[size_t(i)];
        const std::vector<float> rest =
            withoutWords(meeting, s.played, s.words, judgeWords(meeting, s.played, s.words, kRate));
        const WordSearch search = searchWord(rest, spoken, at - ms(500), at + ms(500), kRate);
        EXPECT_EQ(search.found, c.found) << search.correlation << " " << search.gain << " "
                                         << search.onsetCorrelation << " " << search.onsetGain;
        // The exact position is required only when the whole word was mixed in, not for the 60 ms
        // start.
        if (c.found && c.length == ms(350)) {
            EXPECT_EQ(search.position, at);
        }
    }

    // The other speech's words themselves are taken out before anything is looked for.
    const std::vector<float> meeting = lead(s.played, 0.5F);
    const std::vector<float> rest =
        withoutWords(meeting, s.played, s.words, judgeWords(meeting, s.played, s.words, kRate));
    const auto own =
        std::span<const float>(s.played).subspan(size_t(s.words[4].start), size_t(s.words[4].length));
    const qsizetype at = ms(700) + s.words[4].start;
    // The control for the next check: the word is found before the speech is taken out, so not
    // finding it afterwards is due to withoutWords.
    EXPECT_TRUE(searchWord(meeting, own, at - ms(500), at + ms(500), kRate).found);
    EXPECT_FALSE(searchWord(rest, own, at - ms(500), at + ms(500), kRate).found);
}

} // namespace
} // namespace daloro::trial
