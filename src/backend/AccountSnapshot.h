#pragma once

#include "backend/UserProfile.h"
#include "core/Result.h"

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace daloro {

// The account snapshot of the backend's GET "v1/me": user (with profile), plan, subscription, usage
// of the period and purchase offers. Decoded only; every record compares field by field (dates as
// instants; an absent optional differs from a present one, so no "offers" differs from "offers": []).
struct AccountSnapshot
{
    struct User
    {
        QString id;
        QString email;
        std::optional<UserProfile> profile;
        bool operator==(const User &) const = default;
    };

    struct Plan
    {
        QString name; // "free", "pro", "max"
        qint64 speechSeconds = 0;
        QStringList sources;
        bool operator==(const Plan &) const = default;
    };

    struct Subscription
    {
        QString plan;
        QString status; // e.g. "past_due", "canceled"
        std::optional<QDateTime> currentPeriodEnd;
        bool cancelAtPeriodEnd = false;
        bool operator==(const Subscription &) const = default;
    };

    struct Usage
    {
        QDateTime periodStart;
        QDateTime periodEnd;
        qint64 speechSecondsUsed = 0;
        qint64 speechSecondsExtra = 0;
        qint64 speechSecondsRemaining = 0;
        qint64 openStreams = 0;
        bool operator==(const Usage &) const = default;
    };

    struct Price
    {
        QString key;
        qint64 amount = 0; // in the currency's minor unit
        QString currency;  // ISO 4217
        bool operator==(const Price &) const = default;
    };

    User user;
    Plan plan;
    std::optional<Subscription> subscription;
    Usage usage;
    std::optional<QList<Price>> offers;

    bool operator==(const AccountSnapshot &) const = default;

    // Reads the reply's "data" after the key conversion (camelCase keys). Required members that are
    // missing, null or mistyped fail the whole snapshot, as does a present but malformed optional
    // one. The failure names the key path, never a value.
    [[nodiscard]] static Result<AccountSnapshot, QString> fromJson(const QJsonValue &data,
                                                                   const QString &path = QString());
};

} // namespace daloro

Q_DECLARE_METATYPE(daloro::AccountSnapshot)
