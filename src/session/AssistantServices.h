#pragma once

#include "core/Clock.h"
#include "core/MeetingLanguage.h"
#include "transcript/SavedMeeting.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace daloro {

class AccountModel;
class AppSettings;
class MeetingArchive;
class TranscriptStore;

// The limits of the assistant's requests (each raced on the session's clock, on top of the
// request's own time-out) and how long its cards stay up. Tests drive the clock, not these.
struct AssistantTimings
{
    std::chrono::milliseconds catchUpLimit{std::chrono::seconds(28)};
    std::chrono::milliseconds repliesLimit{std::chrono::seconds(20)};
    std::chrono::milliseconds composeLimit{std::chrono::seconds(22)};
    std::chrono::milliseconds summaryLimit{std::chrono::seconds(60)};
    // From the catch-up's outcome being shown.
    std::chrono::milliseconds catchUpHide{std::chrono::seconds(60)};
    // From the asked-you card's last opening.
    std::chrono::milliseconds askedYouHide{std::chrono::seconds(90)};
};

// What the assistant's features work with: the session's services (owned above the session, which
// outlives its features) and the session's view of the live meeting.
struct AssistantServices
{
    struct LanguagePair
    {
        MeetingLanguage source; // spoken in the meeting
        MeetingLanguage target; // the user's
        bool operator==(const LanguagePair &) const = default;
    };

    TranscriptStore *store = nullptr;
    AppSettings *settings = nullptr;
    AccountModel *account = nullptr;
    // None: nothing is read from or written to the archive.
    MeetingArchive *archive = nullptr;
    std::shared_ptr<Clock> clock;
    // The instant translator's pair at this moment.
    std::function<LanguagePair()> languages;
    // The live meeting as a saved one; none without lines.
    std::function<std::optional<SavedMeeting>()> liveMeeting;
    // Writes the live meeting to the archive when saving transcripts is on.
    std::function<void()> saveLiveMeeting;
    // The live meeting's line `line`, about to be added, is in `pair` whatever run it joins (a
    // composed reply is in the pair it was composed in).
    std::function<void(const QUuid &line, LanguagePair pair)> lineHeardIn;
    AssistantTimings timings;
};

} // namespace daloro
