#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace daloro {

// One reply the user could say: in the meeting language, optionally romanised, with its meaning in
// the user's language. Used for the suggestions to a line that asked the user something and for each
// tone of a composed reply. Not stored.
struct SuggestedReply
{
    QString text;
    std::optional<QString> romanization;
    QString meaning;

    bool operator==(const SuggestedReply &) const = default;
};

// Feeds text, whether a romanisation is present (and then its value), then meaning.
inline size_t qHash(const SuggestedReply &reply, size_t seed = 0) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, reply.text);
    seed = combine(seed, reply.romanization.has_value());
    if (reply.romanization)
        seed = combine(seed, *reply.romanization);
    return combine(seed, reply.meaning);
}

} // namespace daloro
