#pragma once

#include "core/MeetingLanguage.h"

#include <QMetaType>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace daloro {

// The tone of a composed reply. The raw value is its identity and the form the settings store.
enum class ReplyTone {
    casual,
    polite,
    formal,
};

// Every tone, in declaration order.
[[nodiscard]] constexpr std::array<ReplyTone, 3> allReplyTones()
{
    return {ReplyTone::casual, ReplyTone::polite, ReplyTone::formal};
}

// "casual", "polite" or "formal".
[[nodiscard]] QString rawValue(ReplyTone tone);

// The tone whose raw value is exactly `text` (case-sensitive); nothing for any other text.
[[nodiscard]] std::optional<ReplyTone> replyToneFromRawValue(QStringView text);

// The tone's name in the tone picker: "Casual", "Polite" or "Formal"; for a meeting held in
// Japanese the formal tone reads "Formal 敬語".
[[nodiscard]] QString label(ReplyTone tone, MeetingLanguage meetingLanguage);

[[nodiscard]] size_t qHash(ReplyTone tone, size_t seed = 0) noexcept;

} // namespace daloro

Q_DECLARE_METATYPE(daloro::ReplyTone)
