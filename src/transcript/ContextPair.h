#pragma once

#include <QString>

namespace daloro {

// One earlier transcript line handed to the assistant as context.
struct ContextPair
{
    // The speaker's plain display label, or "Me" / "Meeting" for a line without a speaker.
    QString label;
    QString original;
    // Possibly empty.
    QString translation;

    bool operator==(const ContextPair &) const = default;
};

} // namespace daloro
