#pragma once

#include "core/HotKeys.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

struct xcb_connection_t;

namespace daloro {

// The global hot keys on X11: each key is grabbed with Ctrl+Alt on the root window, so that it
// reaches this program whichever window has the focus. The key is found by its letter in the
// current keyboard layout (the physical key of an ANSI layout when the layout has no such letter)
// and grabbed again whenever the keyboard mapping changes. Each combination is also grabbed with
// Caps Lock and Num Lock on, which would otherwise keep it from matching.
//
// A grab the X server refuses (another program already holds Ctrl+Alt+T, a common terminal
// shortcut) is logged once per key; that key then does nothing.
//
// Main thread. Installed as a native event filter of the application while it lives.
class X11HotKeys final : public HotKeys, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // Why this process cannot grab keys on X11, or none when it can: the display is not X11 (the
    // offscreen platform, no display), or the session is Wayland, where a grab through XWayland does
    // not see other programs' keys.
    [[nodiscard]] static std::optional<QString> unavailableReason();

    // Hot keys over the application's X11 connection, holding nothing until bound; none (logged
    // once, with the reason) where this process cannot grab keys.
    [[nodiscard]] static std::unique_ptr<X11HotKeys> open();

    ~X11HotKeys() override;

    void bind(QList<Binding> bindings) override;
    [[nodiscard]] QStringList grabbed() const override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct Grab
    {
        Binding binding;
        // The key code grabbed, and whether every variant was accepted.
        quint8 keycode = 0;
        bool ok = false;
    };

    X11HotKeys(xcb_connection_t *connection, quint32 root);
    void grabAll();
    void ungrabAll();
    void scheduleRegrab();

    xcb_connection_t *m_connection;
    quint32 m_root;
    QList<Grab> m_grabs;
    quint16 m_modifiers = 0;
    QList<quint16> m_lockVariants;
    // The first event number of the XKB extension (0 when absent).
    quint8 m_xkbEventBase = 0;
    bool m_regrabScheduled = false;
    // Keys whose refused grab was logged already.
    QSet<char> m_refusalLogged;
};

} // namespace daloro
