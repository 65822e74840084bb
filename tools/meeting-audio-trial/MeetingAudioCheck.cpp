#include "MeetingAudioCheck.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace daloro::trial {
namespace {

using Complex = std::complex<double>;

// In place, radix 2; `values.size()` is a power of two.
void fourier(std::vector<Complex> &values, bool inverse)
{
    const size_t n = values.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(values[i], values[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const double angle = 2 * std::numbers::pi / double(length) * (inverse ? 1 : -1);
        const Complex step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += length) {
            Complex w(1);
            for (size_t k = 0; k < length / 2; ++k) {
                const Complex a = values[i + k];
                const Complex b = values[i + k + length / 2] * w;
                values[i + k] = a + b;
                values[i + k + length / 2] = a - b;
                w *= step;
            }
        }
    }
    if (inverse)
        for (Complex &value : values)
            value /= double(n);
}

double dot(std::span<const float> a, std::span<const float> b)
{
    double sum = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        sum += double(a[i]) * double(b[i]);
    return sum;
}

// The part of `signal` from `from` on, `length` long, cut at its ends.
std::span<const float> slice(std::span<const float> signal, qsizetype from, qsizetype length)
{
    const qsizetype size = qsizetype(signal.size());
    const qsizetype begin = std::clamp<qsizetype>(from, 0, size);
    const qsizetype end = std::clamp<qsizetype>(from + length, begin, size);
    return signal.subspan(size_t(begin), size_t(end - begin));
}

// `length` samples of `signal` from `from` on; outside it counts as silence.
std::vector<float> heardAt(std::span<const float> signal, qsizetype from, qsizetype length)
{
    std::vector<float> heard(size_t(std::max<qsizetype>(0, length)), 0.0F);
    for (qsizetype i = 0; i < length; ++i)
        if (from + i >= 0 && from + i < qsizetype(signal.size()))
            heard[size_t(i)] = signal[size_t(from + i)];
    return heard;
}

// The least-squares gain of `signal` on `pattern`: how loud the pattern is in it.
double gainOn(std::span<const float> signal, std::span<const float> pattern)
{
    const double energy = dot(pattern, pattern);
    return energy > 0 ? dot(signal, pattern) / energy : 0;
}

struct Best
{
    qsizetype position = -1;
    double correlation = 0;
};

Best bestOf(const std::vector<double> &correlation)
{
    Best best;
    for (size_t i = 0; i < correlation.size(); ++i)
        if (best.position < 0 || correlation[i] > best.correlation)
            best = {qsizetype(i), correlation[i]};
    return best;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

constexpr int kBlockMs = 10;
// How far from its place in the whole speech a word is looked for.
constexpr int kWordSearchMs = 150;
// Below this a word is not taken to be found near its place; its place in the whole is judged.
constexpr double kPlacedCorrelation = 0.3;
constexpr int kOnsetMs = 60;
constexpr int kStartAllowanceMs = 100;

} // namespace

std::vector<double> crossCorrelation(std::span<const float> signal, std::span<const float> pattern)
{
    if (signal.empty() || pattern.empty())
        return {};
    const size_t total = signal.size() + pattern.size() - 1;
    size_t n = 1;
    while (n < total)
        n <<= 1;
    std::vector<Complex> a(n);
    std::vector<Complex> b(n);
    std::copy(signal.begin(), signal.end(), a.begin());
    std::copy(pattern.begin(), pattern.end(), b.begin());
    fourier(a, false);
    fourier(b, false);
    for (size_t i = 0; i < n; ++i)
        a[i] *= std::conj(b[i]);
    fourier(a, true);
    std::vector<double> result(total);
    const size_t before = pattern.size() - 1;
    for (size_t k = 0; k < total; ++k) {
        // Lag k - before; a negative lag wraps to the end.
        const size_t index = k >= before ? k - before : n - (before - k);
        result[k] = a[index].real();
    }
    return result;
}

std::vector<double> normalisedCorrelation(std::span<const float> signal, std::span<const float> pattern)
{
    if (pattern.empty() || signal.size() < pattern.size())
        return {};
    const std::vector<double> raw = crossCorrelation(signal, pattern);
    const double patternEnergy = dot(pattern, pattern);
    std::vector<double> energies(signal.size() + 1, 0.0);
    for (size_t i = 0; i < signal.size(); ++i)
        energies[i + 1] = energies[i] + double(signal[i]) * double(signal[i]);
    const size_t places = signal.size() - pattern.size() + 1;
    std::vector<double> result(places, 0.0);
    const size_t before = pattern.size() - 1;
    for (size_t lag = 0; lag < places; ++lag) {
        const double energy = energies[lag + pattern.size()] - energies[lag];
        const double scale = std::sqrt(energy * patternEnergy);
        // Below float rounding of the sums: silence.
        if (scale > 1e-9 && energy > 1e-12 * double(pattern.size()))
            result[lag] = raw[lag + before] / scale;
    }
    return result;
}

std::vector<float> withoutWords(std::span<const float> meeting, std::span<const float> played,
                                const std::vector<WordSpan> &words, const std::vector<WordVerdict> &verdicts)
{
    std::vector<float> rest(meeting.begin(), meeting.end());
    for (size_t w = 0; w < std::min(words.size(), verdicts.size()); ++w) {
        const std::span<const float> pattern = slice(played, words[w].start, words[w].length);
        for (qsizetype i = 0; i < qsizetype(pattern.size()); ++i) {
            const qsizetype position = verdicts[w].place + i;
            if (position >= 0 && position < qsizetype(rest.size()))
                rest[size_t(position)] -= float(verdicts[w].gain) * pattern[size_t(i)];
        }
    }
    return rest;
}

WordSearch searchWord(std::span<const float> meeting, std::span<const float> word, qsizetype from,
                      qsizetype to, int sampleRate)
{
    WordSearch search;
    const qsizetype length = qsizetype(word.size());
    from = std::clamp<qsizetype>(from, 0, qsizetype(meeting.size()));
    const std::span<const float> stretch = slice(meeting, from, std::max<qsizetype>(0, to - from) + length);
    const Best whole = bestOf(normalisedCorrelation(stretch, word));
    if (whole.position < 0)
        return search;
    search.correlation = whole.correlation;
    search.position = from + whole.position;
    search.gain = gainOn(slice(stretch, whole.position, length), word);

    const std::span<const float> onset =
        word.first(size_t(std::min<qsizetype>(length, kOnsetMs * sampleRate / 1000)));
    const Best start = bestOf(normalisedCorrelation(stretch, onset));
    if (start.position >= 0) {
        search.onsetCorrelation = start.correlation;
        search.onsetGain = gainOn(slice(stretch, start.position, qsizetype(onset.size())), onset);
    }
    // What tells a voice that is there from chance likeness is its loudness at the best place: in
    // the meeting audio less the other speech, a chance match of the read aloud's words carried a
    // gain of 0.14 at most, while a word heard carried 0.4 or more. A word that reaches the
    // meeting audio does not always match its lone rendering whole (0.4 to 0.9 where one was let
    // through on purpose), its start does better.
    search.found = (search.correlation >= 0.3 && search.gain >= 0.25) ||
                   (search.onsetCorrelation >= 0.6 && search.onsetGain >= 0.4 && search.onsetGain <= 2.5);
    return search;
}

std::vector<WordVerdict> judgeWords(std::span<const float> meeting, std::span<const float> played,
                                    const std::vector<WordSpan> &words, int sampleRate)
{
    // Where the whole speech lies: meeting[i + offset] carries played[i].
    qsizetype offset = 0;
    {
        const std::vector<double> raw = crossCorrelation(meeting, played);
        const Best best = bestOf(raw);
        offset = best.position - (qsizetype(played.size()) - 1);
    }
    const qsizetype block = sampleRate * kBlockMs / 1000;
    const qsizetype window = sampleRate * kWordSearchMs / 1000;

    struct Placed
    {
        qsizetype place = 0;
        double correlation = 0;
        // Per 10 ms block, NaN where the word is quiet: at the word's place, and the best of
        // that and its neighbours' places.
        std::vector<double> gains;
        std::vector<double> neighbourGains;
        std::vector<double> energies;
    };
    std::vector<Placed> placed;
    std::vector<double> usual;
    for (const WordSpan &word : words) {
        const std::span<const float> pattern = slice(played, word.start, word.length);
        const qsizetype expected = word.start + offset;
        Placed here{expected, 0, {}, {}, {}};
        const qsizetype from = expected - window;
        const std::vector<double> correlation =
            normalisedCorrelation(slice(meeting, from, qsizetype(pattern.size()) + 2 * window), pattern);
        const Best best = bestOf(correlation);
        const qsizetype start = std::max<qsizetype>(0, from);
        if (best.position >= 0 && best.correlation >= kPlacedCorrelation) {
            here.place = start + best.position;
            here.correlation = best.correlation;
        } else if (best.position >= 0) {
            here.correlation = correlation[size_t(
                std::clamp<qsizetype>(expected - start, 0, qsizetype(correlation.size()) - 1))];
        }
        placed.push_back(std::move(here));
    }

    // Each audible block's gain at its word's place, and the best at the places of the words
    // before and after it: audio dropped or put in within a word leaves its two parts at those.
    for (size_t w = 0; w < words.size(); ++w) {
        const std::span<const float> pattern = slice(played, words[w].start, words[w].length);
        std::vector<qsizetype> places{placed[w].place};
        for (const size_t other : {w - 1, w + 1})
            if (other < words.size())
                places.push_back(placed[other].place - words[other].start + words[w].start);
        double loudest = 0;
        std::vector<double> energies;
        for (qsizetype at = 0; at < qsizetype(pattern.size()); at += block) {
            const auto part = slice(pattern, at, block);
            energies.push_back(dot(part, part));
            loudest = std::max(loudest, energies.back());
        }
        for (size_t b = 0; b < energies.size(); ++b) {
            placed[w].energies.push_back(energies[b]);
            if (loudest <= 0 || energies[b] < 0.01 * loudest) {
                placed[w].gains.push_back(std::nan(""));
                placed[w].neighbourGains.push_back(std::nan(""));
                continue;
            }
            const qsizetype at = qsizetype(b) * block;
            const auto part = slice(pattern, at, block);
            std::vector<double> gains;
            for (const qsizetype place : places)
                gains.push_back(gainOn(heardAt(meeting, place + at, qsizetype(part.size())), part));
            placed[w].gains.push_back(gains.front());
            placed[w].neighbourGains.push_back(*std::max_element(gains.begin(), gains.end()));
            if (gains.front() >= 0.25 && gains.front() <= 4)
                usual.push_back(gains.front());
        }
    }

    const double usualGain = usual.empty() ? 1.0 : median(usual);

    // What else the meeting audio carries (another program's tone, say): the median energy of its
    // blocks between the words. A block of a word is judged only where the word stands 10 dB above
    // it; below that the other sound can cancel or mimic it.
    double background = 0;
    {
        std::vector<bool> speech(meeting.size(), false);
        for (size_t w = 0; w < words.size(); ++w)
            for (qsizetype i = std::max<qsizetype>(0, placed[w].place);
                 i < std::min(qsizetype(meeting.size()), placed[w].place + words[w].length); ++i)
                speech[size_t(i)] = true;
        std::vector<double> between;
        for (qsizetype at = 0; at + block <= qsizetype(meeting.size()); at += block) {
            if (std::any_of(speech.begin() + at, speech.begin() + at + block, [](bool in) { return in; }))
                continue;
            const auto part = slice(meeting, at, block);
            between.push_back(dot(part, part));
        }
        background = median(between);
    }
    std::vector<WordVerdict> verdicts;
    for (size_t w = 0; w < words.size(); ++w) {
        WordVerdict verdict;
        verdict.text = words[w].text;
        verdict.correlation = placed[w].correlation;
        verdict.place = placed[w].place;
        verdict.gain = gainOn(heardAt(meeting, verdict.place, words[w].length),
                              slice(played, words[w].start, words[w].length));
        verdict.shiftMs = double(placed[w].place - (words[w].start + offset)) * 1000.0 / sampleRate;
        int audible = 0;
        int present = 0;
        for (size_t b = 0; b < placed[w].gains.size(); ++b) {
            const double gain = placed[w].neighbourGains[b];
            if (std::isnan(gain) || placed[w].energies[b] * usualGain * usualGain < 10 * background)
                continue;
            ++audible;
            if (gain >= 0.5 * usualGain) {
                ++present;
                continue;
            }
            verdict.missingMs += kBlockMs;
            if (w != 0 || int(b) * kBlockMs >= kStartAllowanceMs)
                verdict.missingBeyondStartMs += kBlockMs;
        }
        if (audible == 0 || present * 10 < audible)
            verdict.state = WordVerdict::State::missing;
        else if (present < audible)
            verdict.state = WordVerdict::State::clipped;
        else
            verdict.state = WordVerdict::State::whole;
        verdicts.push_back(verdict);
    }
    return verdicts;
}

} // namespace daloro::trial
