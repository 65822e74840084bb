#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace daloro {

// The items of the settings pages' menus: { "text": what the menu shows, "value": what choosing
// it stores }, the shape the kit's SettingsMenu reads.
namespace SettingsChoices {

inline QVariantMap item(const QString &text, const QVariant &value)
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("value"), value}};
}

} // namespace SettingsChoices

} // namespace daloro
