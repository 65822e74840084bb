#pragma once

#include "core/ColorSchemeSource.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <chrono>

namespace daloro {

// The desktop's colour scheme from the freedesktop settings portal
// (org.freedesktop.portal.Settings, namespace "org.freedesktop.appearance", key "color-scheme":
// 0 no preference, 1 dark, 2 light) on the session bus. It follows the portal's SettingChanged
// signal from construction; the current value is read by readNow, which the program does once, at
// its start, while the portal still answers it (it refuses undumpable callers). Without a portal
// (no service, an error, an unknown value) the scheme stays noPreference, and the views use the
// palette.
//
// Main thread.
class PortalColorScheme final : public ColorSchemeSource
{
    Q_OBJECT
public:
    explicit PortalColorScheme(QDBusConnection bus, QObject *parent = nullptr);

    // Reads the portal's current scheme, blocking this thread without an event loop until the
    // portal answers or `bound` has passed. Returns whether it answered; on a failure (no portal,
    // a refusal, no answer in time) the scheme stays as it was and one line is logged. A change
    // signalled meanwhile is taken once the event loop runs again, after the answer.
    bool readNow(std::chrono::milliseconds bound);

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
