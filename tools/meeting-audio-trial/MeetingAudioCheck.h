#pragma once

#include <QString>

#include <span>
#include <vector>

namespace daloro::trial {

// Word by word, what of a known recording reached the meeting audio: the judgement of the meeting
// audio trial (main.cpp), apart from the sound servers so that it can be tried on made-up signals.
// Every signal here is mono at one rate (16 kHz in the trial); positions are in samples.

// A word's place in the speech that was played.
struct WordSpan
{
    QString text;
    qsizetype start = 0;
    qsizetype length = 0;
};

// How a word of the played speech came through.
struct WordVerdict
{
    enum class State { whole, clipped, missing };

    QString text;
    State state = State::missing;
    // Audible stretches of the word (10 ms blocks) absent from the meeting audio, in ms.
    int missingMs = 0;
    // The same, left out the first 100 ms of the speech's first word, which the capture may lose.
    int missingBeyondStartMs = 0;
    // The word's shift against where the whole speech lies in the meeting audio, in ms: audio
    // dropped before it (negative) or inserted (positive).
    double shiftMs = 0;
    // The normalised correlation of the word with the meeting audio where it was found, the
    // word's place there and its least-squares gain at that place.
    double correlation = 0;
    qsizetype place = 0;
    double gain = 0;
};

// Where a word of speech was best found in a stretch of the meeting audio.
struct WordSearch
{
    // Of the whole word and of its first 60 ms, each at its best place.
    double correlation = 0;
    double onsetCorrelation = 0;
    // The least-squares gain of the meeting audio on the word at the whole word's best place.
    double gain = 0;
    double onsetGain = 0;
    qsizetype position = -1;
    // Heard: the whole word at a quarter of its loudness or more, or its first 60 ms at 0.4 to 2.5
    // times its loudness, each where it is alike enough.
    bool found = false;
};

// Each word of `played` (which holds every word at its span) judged in `meeting`: the speech is
// placed as a whole first, then each word near its place on its own. A 10 ms block of a word that
// carries sound (within 20 dB of the word's loudest block, and 10 dB above what else the meeting
// audio carries between the words) is there when the meeting audio carries
// it at half its usual gain (the median over the speech) or more, at the word's place or at the
// place of the word before or after it (where audio dropped or put in within the word left a part).
[[nodiscard]] std::vector<WordVerdict> judgeWords(std::span<const float> meeting,
                                                  std::span<const float> played,
                                                  const std::vector<WordSpan> &words, int sampleRate);

// The meeting audio less each judged word of the played speech at its place and gain: what else it
// carries, for other voices to be looked for in it without the speech's words in the way.
[[nodiscard]] std::vector<float> withoutWords(std::span<const float> meeting, std::span<const float> played,
                                              const std::vector<WordSpan> &words,
                                              const std::vector<WordVerdict> &verdicts);

// The best place of `word` in `meeting` between positions `from` and `to`.
[[nodiscard]] WordSearch searchWord(std::span<const float> meeting, std::span<const float> word,
                                    qsizetype from, qsizetype to, int sampleRate);

// The normalised cross-correlation of `pattern` with `signal` at every place where it fits whole
// (signal.size() - pattern.size() + 1 values; none when it does not fit); 0 where either is silent.
[[nodiscard]] std::vector<double> normalisedCorrelation(std::span<const float> signal,
                                                        std::span<const float> pattern);

// The raw cross-correlation at every lag from -(pattern.size() - 1) to signal.size() - 1: element
// k is the lag k - (pattern.size() - 1), sum over i of signal[i + lag] * pattern[i].
[[nodiscard]] std::vector<double> crossCorrelation(std::span<const float> signal,
                                                   std::span<const float> pattern);

} // namespace daloro::trial
