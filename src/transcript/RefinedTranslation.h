#pragma once

#include <QString>

#include <optional>

namespace daloro {

// The enhanced translation of one line as the assistant returns it.
struct RefinedTranslation
{
    QString translation;
    // The nuance note.
    std::optional<QString> note;
    // The line is addressed to the user.
    bool toUser = false;
    // Whom the line is addressed to, as the service named it.
    std::optional<QString> addressee;

    bool operator==(const RefinedTranslation &) const = default;
};

} // namespace daloro
