#include "platform/X11HotKeys.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace daloro {

namespace {

// X keysyms of the modifier keys looked up in the modifier mapping.
constexpr quint32 kAltL = 0xffe9;
constexpr quint32 kAltR = 0xffea;
constexpr quint32 kNumLock = 0xff7f;
// XKB event kinds that announce a new keyboard mapping.
constexpr quint8 kXkbNewKeyboardNotify = 0;
constexpr quint8 kXkbMapNotify = 1;

template<typename T> struct FreeReply
{
    void operator()(T *reply) const { std::free(reply); }
};
template<typename T> using Reply = std::unique_ptr<T, FreeReply<T>>;

// The keyboard and modifier mappings of the X server, asked for together (one round trip) once per
// grab of the keys: every lookup below reads them.
struct Mappings
{
    const xcb_setup_t *setup = nullptr;
    Reply<xcb_get_keyboard_mapping_reply_t> keys;
    Reply<xcb_get_modifier_mapping_reply_t> modifiers;

    explicit Mappings(xcb_connection_t *c)
        : setup(xcb_get_setup(c))
    {
        const auto keysCookie =
            xcb_get_keyboard_mapping(c, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1);
        const auto modifiersCookie = xcb_get_modifier_mapping(c);
        keys.reset(xcb_get_keyboard_mapping_reply(c, keysCookie, nullptr));
        modifiers.reset(xcb_get_modifier_mapping_reply(c, modifiersCookie, nullptr));
    }

    // The keysym in `column` of key `code`; 0 outside the mapping.
    [[nodiscard]] quint32 keysym(int code, int column) const
    {
        if (!keys || code < setup->min_keycode || code > setup->max_keycode ||
            column >= keys->keysyms_per_keycode)
            return 0;
        return xcb_get_keyboard_mapping_keysyms(
            keys.get())[(code - setup->min_keycode) * keys->keysyms_per_keycode + column];
    }
};

// The modifier bit of the first modifier whose keys include one with `keysyms`; `fallback` when none.
quint16 modifierOf(const Mappings &mappings, std::initializer_list<quint32> keysyms, quint16 fallback)
{
    if (!mappings.keys || !mappings.modifiers)
        return fallback;
    const int perModifier = mappings.modifiers->keycodes_per_modifier;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mappings.modifiers.get());
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            for (int column = 0; column < mappings.keys->keysyms_per_keycode; ++column) {
                const quint32 sym = mappings.keysym(code, column);
                for (quint32 wanted : keysyms)
                    if (sym == wanted)
                        return quint16(1u << modifier);
            }
        }
    }
    return fallback;
}

// The key code that gives `letter` in the current layout's first group, or none.
std::optional<quint8> keycodeOf(const Mappings &mappings, char letter)
{
    if (!mappings.keys)
        return std::nullopt;
    const quint32 lower = quint8(letter);
    const quint32 upper = quint8(letter - 'a' + 'A');
    for (int code = mappings.setup->min_keycode; code <= mappings.setup->max_keycode; ++code) {
        for (int column = 0; column < 2; ++column) {
            const quint32 sym = mappings.keysym(code, column);
            if (sym == lower || sym == upper)
                return quint8(code);
        }
    }
    return std::nullopt;
}

// The key code of `letter`'s physical key on an ANSI keyboard (its evdev code plus 8), for layouts
// that have no such letter; 0 for anything but a to z.
quint8 ansiKeycode(char letter)
{
    // The evdev codes of a to z, by the letters' order.
    static constexpr quint8 kEvdev[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    if (letter < 'a' || letter > 'z')
        return 0;
    return quint8(kEvdev[letter - 'a'] + 8);
}

} // namespace

std::optional<QString> X11HotKeys::unavailableReason()
{
    const QString platform = QGuiApplication::platformName();
    if (platform != u"xcb")
        return QStringLiteral("the display is not X11 (Qt platform \"%1\")")
            .arg(platform.isEmpty() ? QStringLiteral("none") : platform);
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        qEnvironmentVariable("XDG_SESSION_TYPE") == u"wayland")
        return QStringLiteral("a Wayland session, where an X11 grab does not see other programs' keys");
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return QStringLiteral("no X11 display");
    return std::nullopt;
}

std::unique_ptr<X11HotKeys> X11HotKeys::open()
{
    if (const auto reason = unavailableReason()) {
        qCInfo(Log::session).noquote() << QStringLiteral("no global hot keys: %1").arg(*reason);
        return nullptr;
    }
    xcb_connection_t *connection =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) {
        qCInfo(Log::session) << "no global hot keys: the X11 display has no screen";
        return nullptr;
    }
    return std::unique_ptr<X11HotKeys>(new X11HotKeys(connection, screen->root));
}

X11HotKeys::X11HotKeys(xcb_connection_t *connection, quint32 root)
    : m_connection(connection)
    , m_root(root)
{
    const char name[] = "XKEYBOARD";
    Reply<xcb_query_extension_reply_t> xkb(xcb_query_extension_reply(
        m_connection, xcb_query_extension(m_connection, std::strlen(name), name), nullptr));
    if (xkb && xkb->present)
        m_xkbEventBase = xkb->first_event;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKeys::~X11HotKeys()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    ungrabAll();
    xcb_flush(m_connection);
}

void X11HotKeys::bind(QList<Binding> bindings)
{
    ungrabAll();
    m_grabs.clear();
    for (Binding &binding : bindings)
        m_grabs.append(Grab{std::move(binding)});
    grabAll();
    Q_EMIT grabsChanged();
}

QStringList X11HotKeys::grabbed() const
{
    QStringList out;
    for (const Grab &grab : m_grabs)
        if (grab.ok)
            out.append(keyText(grab.binding.letter));
    return out;
}

void X11HotKeys::grabAll()
{
    // At start and at a mapping change: one round trip for the mappings, then one for the grabs,
    // which all go out before the first is checked.
    const Mappings mappings(m_connection);
    const quint16 alt = modifierOf(mappings, {kAltL, kAltR}, XCB_MOD_MASK_1);
    const quint16 numLock = modifierOf(mappings, {kNumLock}, XCB_MOD_MASK_2);
    m_modifiers = XCB_MOD_MASK_CONTROL | alt;
    m_lockVariants = {0, XCB_MOD_MASK_LOCK, numLock, quint16(XCB_MOD_MASK_LOCK | numLock)};
    QList<QList<xcb_void_cookie_t>> sent;
    for (Grab &grab : m_grabs) {
        grab.keycode = keycodeOf(mappings, grab.binding.letter).value_or(ansiKeycode(grab.binding.letter));
        QList<xcb_void_cookie_t> &cookies = sent.emplace_back();
        // Key code 0 would grab every key: a letter with no key is not grabbed.
        if (grab.keycode == 0)
            continue;
        for (quint16 variant : m_lockVariants)
            cookies.append(xcb_grab_key_checked(m_connection, 1, m_root, m_modifiers | variant, grab.keycode,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    for (qsizetype i = 0; i < m_grabs.size(); ++i) {
        Grab &grab = m_grabs[i];
        grab.ok = grab.keycode != 0;
        for (const xcb_void_cookie_t cookie : sent.at(i)) {
            if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
                std::free(error);
                grab.ok = false;
            }
        }
        if (!grab.ok && !m_refusalLogged.contains(grab.binding.letter)) {
            m_refusalLogged.insert(grab.binding.letter);
            qCWarning(Log::session).noquote()
                << (grab.keycode == 0
                        ? QStringLiteral("the hot key %1 has no key on this keyboard")
                        : QStringLiteral("the hot key %1 is taken by another program; it does nothing here"))
                       .arg(keyText(grab.binding.letter));
        }
    }
    xcb_flush(m_connection);
}

void X11HotKeys::ungrabAll()
{
    for (const Grab &grab : m_grabs)
        for (quint16 variant : m_lockVariants)
            if (grab.keycode != 0)
                xcb_ungrab_key(m_connection, grab.keycode, m_root, m_modifiers | variant);
}

void X11HotKeys::scheduleRegrab()
{
    if (m_regrabScheduled)
        return;
    m_regrabScheduled = true;
    // After the event: Qt's own keyboard state takes the new mapping first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_regrabScheduled = false;
            ungrabAll();
            grabAll();
            Q_EMIT grabsChanged();
        },
        Qt::QueuedConnection);
}

bool X11HotKeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
        if (key->event != m_root)
            return false;
        quint16 locks = 0;
        for (quint16 variant : m_lockVariants)
            locks |= variant;
        if ((key->state & ~locks & 0xff) != m_modifiers)
            return false;
        for (const Grab &grab : m_grabs) {
            if (grab.keycode != key->detail)
                continue;
            if (type == XCB_KEY_PRESS) {
                // Outside the event's dispatch: an action may open windows or start work.
                QPointer<X11HotKeys> self(this);
                const auto action = grab.binding.action;
                QMetaObject::invokeMethod(
                    this,
                    [self, action] {
                        if (self && action)
                            action();
                    },
                    Qt::QueuedConnection);
            }
            return true;
        }
        return false;
    }
    if (type == XCB_MAPPING_NOTIFY) {
        const auto *mapping = reinterpret_cast<const xcb_mapping_notify_event_t *>(event);
        if (mapping->request == XCB_MAPPING_KEYBOARD || mapping->request == XCB_MAPPING_MODIFIER)
            scheduleRegrab();
        return false;
    }
    if (m_xkbEventBase != 0 && type == m_xkbEventBase) {
        // The XKB event's kind is its second byte.
        const quint8 kind = reinterpret_cast<const quint8 *>(event)[1];
        if (kind == kXkbNewKeyboardNotify || kind == kXkbMapNotify)
            scheduleRegrab();
    }
    return false;
}

} // namespace daloro
