#pragma once

#include "voice/VoicePrint.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace daloro {

// The voices of one audio source within one run of listening, numbered "1", "2", ... in order of
// appearance. A plain value: copying it copies every voice, which is how a correction keeps what
// it needs for its undo. Main thread (it is only touched by its labeller and by corrections).
//
// Each voice keeps the prints of the lines it learned (their normalised sum is its centroid),
// prints the user confirmed for it or that came from voices merged into it, and, for a voice that
// a short line started, that line's print until it learns a line. A line is compared with the
// centroid (or provisional print) and the confirmed prints of every voice; the nearest wins.
class VoiceClusterer
{
public:
    using Print = VoicePrint::Print;

    struct Voice
    {
        QString id;
        std::vector<Print> lines;         // oldest first, at most kMaxLines
        std::optional<Print> embedding;   // normalised sum of lines
        std::vector<Print> confirmed;     // oldest first, at most kMaxConfirmed
        std::optional<Print> provisional; // the short line that started the voice

        bool operator==(const Voice &) const = default;
    };

    struct Outcome
    {
        QString label;
        std::optional<float> distance;
        bool isNew = false;

        bool operator==(const Outcome &) const = default;
    };

    // A line at least this long is a long line.
    static constexpr std::chrono::milliseconds kLongLine{2500};
    // A long line joins its nearest voice at this distance or less; otherwise it starts a voice.
    static constexpr float kLongJoin = 0.45f;
    // A voice with at most kFewLines lines learns a long line at this distance or less...
    static constexpr float kLearnFew = 0.25f;
    // ...and a voice with more lines at this distance or less...
    static constexpr float kLearnMany = 0.35f;
    static constexpr int kFewLines = 2;
    // ...and only when the line is nearer to it than to the next voice by this much.
    static constexpr float kLearnMargin = 0.10f;
    // A short line joins its nearest voice at this distance or less.
    static constexpr float kShortJoin = 0.30f;
    // A short line leaves the previous speaker only when farther than this from them; it then joins
    // the nearest voice at this distance or less, or starts a provisional voice.
    static constexpr float kShortLeave = 0.60f;
    static constexpr size_t kMaxLines = 20;
    static constexpr size_t kMaxConfirmed = 8;

    // The label of a line with this print (none: the print could not be made) and duration.
    Outcome label(const std::optional<Print> &print, std::chrono::milliseconds duration);
    // The user says this print is the speaker `label`: it leaves every other voice's lines and
    // becomes a confirmed print of that voice (created when no voice has the label).
    void confirm(const Print &print, const QString &label);
    // The user says this print is someone new: it leaves every voice and starts a voice of its own.
    // Without a print only a number is taken. Returns the new label.
    QString split(const std::optional<Print> &print);
    // Two labels are one person: `from` disappears, its centroid and confirmed prints go to `into`.
    void merge(const QString &from, const QString &into);
    // Undo of a correction: `voices` come back, followed by the current voices numbered at or above
    // `cutoff` (born after the correction); the counter never goes down.
    void restore(std::vector<Voice> voices, int nextId, int cutoff);

    [[nodiscard]] std::optional<Print> centroid(const QString &label) const;
    // Distance of a print to the first voice with that label; none when there is no such voice or
    // the distance is not finite.
    [[nodiscard]] std::optional<float> distanceToLabel(const Print &print, const QString &label) const;

    [[nodiscard]] const std::vector<Voice> &voices() const { return m_voices; }
    [[nodiscard]] const std::optional<QString> &lastSpeaker() const { return m_lastSpeaker; }
    [[nodiscard]] int nextId() const { return m_nextId; }

    bool operator==(const VoiceClusterer &) const = default;

private:
    static float distance(const Print &print, const Voice &voice);
    static void learn(Voice &voice, const Print &print);
    QString addVoice(const Print &print, bool provisional);
    // Takes `print` out of the lines of every voice except `keep`, then drops voices left empty.
    void removeFromLines(const Print &print, const QString *keep);
    Voice *find(const QString &label);
    [[nodiscard]] const Voice *find(const QString &label) const;

    std::vector<Voice> m_voices;
    std::optional<QString> m_lastSpeaker;
    int m_nextId = 1;
};

} // namespace daloro
