/*
 * Decides which speaker a line belongs to and applies the user's corrections to the same voices.
 * label() ranks the voices by distance, then branches on duration: a long line may join, teach or
 * start a voice, while a short one leans on the previous speaker and teaches nothing. Each outcome
 * of label() is written to m_lastSpeaker, so results depend on the order of calls. Centroids are
 * recomputed from the stored lines in learn() and removeFromLines().
 */
#include "voice/VoiceClusterer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace daloro {

namespace {

// Trims from the front, so callers must append: with 21 prints and a limit of 20, the first goes.
template<typename T> void keepNewest(std::vector<T> &list, size_t most)
{
    if (list.size() > most)
        list.erase(list.begin(), list.end() - qsizetype(most));
}

} // namespace

float VoiceClusterer::distance(const Print &print, const Voice &voice)
{
    float best = std::numeric_limits<float>::infinity();
    bool any = false;
    const auto consider = [&](const Print &other) {
        const float d = VoicePrint::cosineDistance(print, other);
        // The smallest distance; a NaN only when nothing else was found.
        if (!any || VoicePrint::distanceLess(d, best))
            best = d;
        any = true;
    };
    // The provisional print counts only while there is no centroid. A voice with no print at all
    // yields infinity, which fails the joining tests.
    if (voice.embedding)
        consider(*voice.embedding);
    else if (voice.provisional)
        consider(*voice.provisional);
    for (const Print &p : voice.confirmed)
        consider(p);
    return best;
}

void VoiceClusterer::learn(Voice &voice, const Print &print)
{
    voice.lines.push_back(print);
    keepNewest(voice.lines, kMaxLines);
    // Summed afresh from the lines that remain, so a line trimmed above no longer pulls on the
    // centroid.
    voice.embedding = VoicePrint::normalizedSum(voice.lines);
    voice.provisional.reset();
}

QString VoiceClusterer::addVoice(const Print &print, bool provisional)
{
    Voice voice;
    voice.id = QString::number(m_nextId++);
    if (provisional) {
        voice.provisional = print;
    } else {
        voice.lines = {print};
        voice.embedding = print;
    }
    m_voices.push_back(std::move(voice));
    return m_voices.back().id;
}

VoiceClusterer::Voice *VoiceClusterer::find(const QString &label)
{
    const auto it =
        std::find_if(m_voices.begin(), m_voices.end(), [&](const Voice &v) { return v.id == label; });
    return it == m_voices.end() ? nullptr : &*it;
}

const VoiceClusterer::Voice *VoiceClusterer::find(const QString &label) const
{
    return const_cast<VoiceClusterer *>(this)->find(label);
}

VoiceClusterer::Outcome VoiceClusterer::label(const std::optional<Print> &print,
                                              std::chrono::milliseconds duration)
{
    const auto stay = [&]() {
        Outcome outcome;
        // addVoice() also hands out "1" while the counter is untouched, so a label given before
        // any voice exists agrees with the first voice.
        outcome.label = m_lastSpeaker.value_or(QStringLiteral("1"));
        if (print)
            outcome.distance = distanceToLabel(*print, outcome.label);
        m_lastSpeaker = outcome.label;
        return outcome;
    };
    if (!print)
        return stay();

    struct Ranked
    {
        size_t index;
        float distance;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(m_voices.size());
    for (size_t i = 0; i < m_voices.size(); ++i)
        ranked.push_back({i, distance(*print, m_voices[i])});
    // Stable, so of two voices at equal distance the one earlier in m_voices wins.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        return VoicePrint::distanceLess(a.distance, b.distance);
    });

    const auto finish = [&](Outcome outcome) {
        m_lastSpeaker = outcome.label;
        return outcome;
    };

    if (duration >= kLongLine) {
        if (ranked.empty())
            return finish({addVoice(*print, false), std::nullopt, true});
        const float d = ranked.front().distance;
        // Negated so that a NaN distance also starts a voice.
        if (!(d <= kLongJoin))
            return finish({addVoice(*print, false), d, true});
        Voice &best = m_voices[ranked.front().index];
        const bool provisional = best.lines.empty() && best.provisional;
        // Joining does not imply learning. At distance 0.30 a voice with two lines takes the line
        // without learning it (limit 0.25), while one with three learns it (limit 0.35) if the
        // runner-up is at, say, 0.45. A provisional voice skips the limit but still needs the
        // margin.
        const bool near =
            provisional || (best.lines.size() > size_t(kFewLines) ? d <= kLearnMany : d <= kLearnFew);
        const bool clear = ranked.size() == 1 || ranked[1].distance - d >= kLearnMargin;
        const QString id = best.id;
        if (near && clear)
            learn(best, *print);
        return finish({id, d, false});
    }

    if (ranked.empty())
        return stay();
    const float d = ranked.front().distance;
    const QString bestId = m_voices[ranked.front().index].id;
    if (d <= kShortJoin)
        return finish({bestId, d, false});
    if (m_lastSpeaker && find(*m_lastSpeaker)) {
        const auto previous = distanceToLabel(*print, *m_lastSpeaker);
        // With the previous speaker at 0.70, a nearest voice at 0.50 takes the line and one at
        // 0.65 leads to a provisional voice. At 0.55 the previous speaker keeps it.
        if (previous && *previous > kShortLeave) {
            if (d <= kShortLeave)
                return finish({bestId, d, false});
            return finish({addVoice(*print, true), d, true});
        }
    }
    return stay();
}

void VoiceClusterer::removeFromLines(const Print &print, const QString *keep)
{
    for (Voice &voice : m_voices) {
        if (keep && voice.id == *keep)
            continue;
        // Equality is exact, element by element. A voice that loses its last line loses its
        // centroid too, since normalizedSum() of nothing is none.
        const size_t before = voice.lines.size();
        std::erase(voice.lines, print);
        if (voice.lines.size() != before)
            voice.embedding = VoicePrint::normalizedSum(voice.lines);
    }
    std::erase_if(m_voices,
                  [](const Voice &v) { return !v.embedding && !v.provisional && v.confirmed.empty(); });
}

void VoiceClusterer::confirm(const Print &print, const QString &label)
{
    removeFromLines(print, &label);
    if (Voice *voice = find(label)) {
        voice->confirmed.push_back(print);
        keepNewest(voice->confirmed, kMaxConfirmed);
        return;
    }
    Voice voice;
    voice.id = label;
    voice.confirmed = {print};
    m_voices.push_back(std::move(voice));
}

QString VoiceClusterer::split(const std::optional<Print> &print)
{
    if (!print)
        return QString::number(m_nextId++);
    removeFromLines(*print, nullptr);
    return addVoice(*print, false);
}

void VoiceClusterer::merge(const QString &from, const QString &into)
{
    if (from == into || !find(from) || !find(into))
        return;
    const auto it =
        std::find_if(m_voices.begin(), m_voices.end(), [&](const Voice &v) { return v.id == from; });
    // Moved out and erased before the target is looked up, because erasing shifts later elements.
    Voice gone = std::move(*it);
    m_voices.erase(it);
    Voice *target = find(into);
    if (gone.embedding)
        target->confirmed.push_back(std::move(*gone.embedding));
    for (Print &p : gone.confirmed)
        target->confirmed.push_back(std::move(p));
    // The merged prints were appended, so they count as newest and the target's own oldest ones
    // are dropped first.
    keepNewest(target->confirmed, kMaxConfirmed);
    if (m_lastSpeaker == from)
        m_lastSpeaker = into;
}

void VoiceClusterer::restore(std::vector<Voice> voices, int nextId, int cutoff)
{
    for (Voice &current : m_voices) {
        bool isNumber = false;
        const qlonglong number = current.id.toLongLong(&isNumber);
        if (isNumber && number >= cutoff)
            voices.push_back(std::move(current));
    }
    m_voices = std::move(voices);
    // With a saved counter of 4 and a current one of 6, 6 stays, so no number is handed out twice.
    m_nextId = std::max(m_nextId, nextId);
}

std::optional<VoiceClusterer::Print> VoiceClusterer::centroid(const QString &label) const
{
    const Voice *voice = find(label);
    if (!voice)
        return std::nullopt;
    return voice->embedding;
}

std::optional<float> VoiceClusterer::distanceToLabel(const Print &print, const QString &label) const
{
    const Voice *voice = find(label);
    if (!voice)
        return std::nullopt;
    const float d = distance(print, *voice);
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

} // namespace daloro
