/*
 * Converts tones to and from a fixed text form, with rawValue() as the one source for parsing and
 * hashing.
 */
#include "assistant/ReplyTone.h"

#include <QHash>

namespace daloro {

QString rawValue(ReplyTone tone)
{
    switch (tone) {
    case ReplyTone::casual:
        return QStringLiteral("casual");
    case ReplyTone::polite:
        return QStringLiteral("polite");
    case ReplyTone::formal:
        return QStringLiteral("formal");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<ReplyTone> replyToneFromRawValue(QStringView text)
{
    // The comparison is exact: "polite" is found, "Polite" or "polite " gives none.
    for (const ReplyTone tone : allReplyTones()) {
        if (text == rawValue(tone))
            return tone;
    }
    return std::nullopt;
}

size_t qHash(ReplyTone tone, size_t seed) noexcept
{
    return ::qHash(rawValue(tone), seed);
}

} // namespace daloro
