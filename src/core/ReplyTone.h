#pragma once

#include "core/EnumText.h"
#include "core/MeetingLanguage.h"

#include <QMetaType>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace daloro {

// The tone of a composed reply. Its text (`toString`: "casual", "polite" or "formal") is its
// identity and the form the settings store.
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

constexpr std::array<EnumText<ReplyTone>, 3> enumTexts(ReplyTone)
{
    return {{{ReplyTone::casual, u"casual"}, {ReplyTone::polite, u"polite"}, {ReplyTone::formal, u"formal"}}};
}

// The tone's name in the tone picker: "Casual", "Polite" or "Formal"; for a meeting held in
// Japanese the formal tone reads "Formal 敬語".
[[nodiscard]] QString label(ReplyTone tone, MeetingLanguage meetingLanguage);

[[nodiscard]] size_t qHash(ReplyTone tone, size_t seed = 0) noexcept;

} // namespace daloro

Q_DECLARE_METATYPE(daloro::ReplyTone)
