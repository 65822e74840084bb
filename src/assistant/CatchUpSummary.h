#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace daloro {

// What was said in the last minutes, for the catch-up card. Not stored.
struct CatchUpSummary
{
    struct Point
    {
        std::optional<QString> speaker;
        QString text;

        bool operator==(const Point &) const = default;
    };

    QList<Point> points;
    // A question or request put to the user in that window, and who put it.
    std::optional<QString> forYou;
    std::optional<QString> forYouFrom;

    bool operator==(const CatchUpSummary &) const = default;
};

} // namespace daloro
