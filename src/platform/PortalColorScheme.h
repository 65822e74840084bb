#pragma once

#include "core/ColorSchemeSource.h"

#include <QDBusConnection>
#include <QString>

namespace daloro {

// The desktop's colour scheme from the freedesktop settings portal
// (org.freedesktop.portal.Settings, namespace "org.freedesktop.appearance", key "color-scheme":
// 0 no preference, 1 dark, 2 light) on the session bus. It follows the portal's SettingChanged
// signal from construction, reads the current value at start(), and reads it again whenever the
// portal's name gets a new owner: a portal that starts later, or restarts, is caught up with (a
// change made while it was down included). A read may start the portal (D-Bus activation), which
// takes seconds on a desktop where nothing has started it yet; nothing here waits for it. Without a
// portal (no service, an error, an unknown value) the scheme stays as it was, noPreference at first.
//
// The portal answers a read only from a caller whose /proc/PID/root it can open (xdg-desktop-portal
// 1.16, for one, does so when it answers), which it cannot for an undumpable process: the program,
// which is undumpable, runs this in a helper process of its own (ColorSchemeHelper). Change signals
// need no such check.
//
// Main thread.
class PortalColorScheme final : public ColorSchemeSource
{
    Q_OBJECT
public:
    explicit PortalColorScheme(QDBusConnection bus, QObject *parent = nullptr);

    // Reads the portal's current scheme; the answer comes as said(), or unanswered().
    void start();

    [[nodiscard]] Scheme scheme() const override { return m_scheme; }

    // The scheme that a portal value stands for; the portal wraps the number in one or two
    // variants depending on its version.
    [[nodiscard]] static Scheme fromPortalValue(const QVariant &value);

Q_SIGNALS:
    // Every answer of the portal and every change it signals, also one that leaves the scheme as it
    // was (schemeChanged() comes first when it changed it).
    void said(daloro::ColorSchemeSource::Scheme scheme);
    // A read that got no answer: no portal, a refusal, no answer in time (logged here).
    void unanswered();

private Q_SLOTS:
    void settingChanged(const QDBusMessage &signal);

private:
    void read();
    void ownerChanged(const QString &newOwner);
    void take(Scheme scheme);

    QDBusConnection m_bus;
    Scheme m_scheme = Scheme::noPreference;
    bool m_started = false;
    bool m_reading = false;
    // The portal's name got a new owner while a read was on its way: should that read fail (its
    // addressee gone), the new owner is asked.
    bool m_readAgain = false;
};

} // namespace daloro
