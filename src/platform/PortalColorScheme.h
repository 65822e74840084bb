#pragma once

#include "core/ColorSchemeSource.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

namespace daloro {

// The desktop's colour scheme from the freedesktop settings portal
// (org.freedesktop.portal.Settings, namespace "org.freedesktop.appearance", key "color-scheme":
// 0 no preference, 1 dark, 2 light) on the session bus. The first value is read asynchronously;
// later changes arrive through the portal's SettingChanged signal. Without a portal (no service,
// an error, an unknown value) the scheme stays noPreference, and the views use the palette.
//
// Main thread.
class PortalColorScheme final : public ColorSchemeSource
{
    Q_OBJECT
public:
    explicit PortalColorScheme(QDBusConnection bus, QObject *parent = nullptr);

    [[nodiscard]] Scheme scheme() const override { return m_scheme; }

    // The scheme that a portal value stands for; the portal wraps the number in one or two
    // variants depending on its version.
    [[nodiscard]] static Scheme fromPortalValue(const QVariant &value);

private Q_SLOTS:
    void settingChanged(const QDBusMessage &signal);

private:
    void setScheme(Scheme scheme);

    QDBusConnection m_bus;
    Scheme m_scheme = Scheme::noPreference;
};

} // namespace daloro
