#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct xcb_connection_t;

namespace daloro {

// System-wide keyboard shortcuts on X11: each key is grabbed with Ctrl+Alt on the root window, so
// that it reaches this program whichever window has the focus, and its action runs on the main
// thread. The key is found by its letter in the current keyboard layout (the physical key of an
// ANSI layout when the layout has no such letter) and grabbed again whenever the keyboard mapping
// changes. Each combination is also grabbed with Caps Lock and Num Lock on, which would otherwise
// keep it from matching.
//
// A grab the X server refuses (another program already holds Ctrl+Alt+T, a common terminal
// shortcut) is logged once per key; that key then does nothing. Where the program has no X11
// display of its own (Wayland, also through XWayland, where a root grab does not see other
// programs' keys; the offscreen platform; no display at all) there are no hot keys, which is logged
// once, when that is found.
//
// Main thread. Installed as a native event filter of the application while it lives.
class GlobalHotKeys final : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    struct Binding
    {
        // The key's letter, lower case ('t').
        char letter;
        // The X11 key code of the letter's physical key on an ANSI keyboard (evdev code + 8).
        quint8 physicalKeycode;
        std::function<void()> action;
    };

    // Ctrl+Alt+T, Ctrl+Alt+S and Ctrl+Alt+C.
    [[nodiscard]] static QList<Binding> standardBindings(std::function<void()> toggleListening,
                                                         std::function<void()> toggleSubtitles,
                                                         std::function<void()> toggleCatchUp);

    // Why this process has no global hot keys, or none when it has them.
    [[nodiscard]] static std::optional<QString> unavailableReason();

    // Grabs the keys, or gives none (logged) where there are no global hot keys.
    [[nodiscard]] static std::unique_ptr<GlobalHotKeys> create(QList<Binding> bindings);

    ~GlobalHotKeys() override;

    // The keys whose grabs the server accepted, by their text ("Ctrl+Alt+T").
    [[nodiscard]] QStringList grabbed() const;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    // The keys were grabbed again after a change of the keyboard mapping.
    void regrabbed();

private:
    struct Grab
    {
        Binding binding;
        // The key code grabbed, and whether every variant was accepted.
        quint8 keycode = 0;
        bool ok = false;
    };

    GlobalHotKeys(xcb_connection_t *connection, quint32 root, QList<Binding> bindings);
    void grabAll();
    void ungrabAll();
    void scheduleRegrab();
    [[nodiscard]] static QString keyText(char letter);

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
