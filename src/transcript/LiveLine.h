#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace daloro {

// The not yet finished text of one source, shown under the finished lines while people speak.
// An absent text differs from the empty text in comparisons.
struct LiveLine
{
    QString original;                   // recognised so far; the live store keeps it trimmed, never empty
    std::optional<QString> translation; // instant translation of an earlier state of `original`
    std::optional<QString> speaker;     // speaker label after alias resolution; none when not given

    friend bool operator==(const LiveLine &, const LiveLine &) = default;
};

} // namespace daloro

Q_DECLARE_METATYPE(daloro::LiveLine)
