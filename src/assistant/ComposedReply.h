#pragma once

#include "assistant/SuggestedReply.h"

namespace daloro {

// The user's reply in the meeting language, in each of the three tones.
struct ComposedReply
{
    SuggestedReply casual;
    SuggestedReply polite;
    SuggestedReply formal;

    bool operator==(const ComposedReply &) const = default;
};

} // namespace daloro
