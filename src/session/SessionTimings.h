#pragma once

#include <chrono>

namespace daloro {

// The periods and limits of a session. Tests shorten nothing: they drive a FakeClock.
struct SessionTimings
{
    std::chrono::milliseconds autosave{std::chrono::seconds(10)};
    std::chrono::milliseconds silenceCheck{std::chrono::seconds(15)};
    std::chrono::milliseconds usageReload{std::chrono::seconds(60)};
    // Between two live translations of one source.
    std::chrono::milliseconds liveTranslationPause{400};
    // The alert sounds at most this often.
    std::chrono::milliseconds alertSpacing{std::chrono::seconds(4)};
    // The enhanced translation of a line races this limit.
    std::chrono::milliseconds refineLimit{std::chrono::seconds(10)};
};

} // namespace daloro
