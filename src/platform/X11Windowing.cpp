/*
 * Works on single windows over the XCB connection that Qt already holds, for things settled
 * between the X server, the window manager and a compositor. The public functions fetch that
 * connection anew on each call and give up quietly when there is none, so they can be called on
 * other platforms. Questions to the server (atoms, properties, attributes) block for a round trip,
 * while changes are only queued, which is why the paths that change something end in a flush.
 */
#include "platform/X11Windowing.h"

#include <QColor>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <bit>
#include <cstdlib>
#include <memory>
#include <vector>

namespace daloro::x11 {

namespace {

xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Passing 0 for only-if-exists makes the server create a missing atom, so XCB_ATOM_NONE here means
// that the request failed, not that the name is unknown. The caller owns an xcb reply and has to
// release it with free.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_screen_t *defaultScreen(xcb_connection_t *c)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    return setup ? xcb_setup_roots_iterator(setup).data : nullptr;
}

// Window managers listen on the root window with the substructure masks, so the event goes to
// `root` while `window` names the window it is about. It is only queued: the caller flushes.
void sendToRoot(xcb_connection_t *c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                const uint32_t (&data)[5])
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (int i = 0; i < 5; ++i)
        event.data.data32[i] = data[i];
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

// The visual `id` of the screen's, with its depth; none when the setup does not list it.
const xcb_visualtype_t *findVisual(xcb_connection_t *c, xcb_visualid_t id, uint8_t &depth)
{
    // A visual does not carry its depth, so it is taken from the enclosing depth entry; `depth`
    // stays untouched when nothing matches. The result points into the connection's setup data and
    // must not be freed.
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(c)); screens.rem; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == id) {
                    depth = depths.data->depth;
                    return visuals.data;
                }
            }
        }
    }
    return nullptr;
}

// A colour component (0–255) in the bits `mask` gives it.
uint32_t component(int value, uint32_t mask)
{
    // A zero mask has 32 trailing zeros, and shifting a 32-bit value by 32 is undefined.
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const uint32_t top = mask >> shift;
    // Scales 0–255 to the mask's range, with 127 added to round to nearest: 128 in mask 0xF800 has
    // shift 11 and top 31, giving 4095 / 255 = 16, stored as 0x8000.
    return (((uint32_t(value) * top + 127) / 255) << shift) & mask;
}

} // namespace

// A compositing manager announces itself by owning this selection. The owner is asked for on each
// call, so the answer follows a compositor that starts or stops.
bool hasCompositor()
{
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    // The screen Qt's connection uses by default is the first root.
    const xcb_atom_t selection = atom(c, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

void showOnAllDesktops(QWindow &window)
{
    xcb_connection_t *c = connection();
    xcb_screen_t *screen = c ? defaultScreen(c) : nullptr;
    if (!screen)
        return;
    const auto id = xcb_window_t(window.winId());
    constexpr uint32_t kAllDesktops = 0xFFFFFFFF;
    constexpr uint32_t kAdd = 1;
    constexpr uint32_t kNormalSource = 1;
    // The source indication is the second value in this message but the fourth in the state
    // message below. The state is added, not toggled, so a repeated call does not undo it.
    sendToRoot(c, screen->root, id, atom(c, "_NET_WM_DESKTOP"), {kAllDesktops, kNormalSource, 0, 0, 0});
    sendToRoot(c, screen->root, id, atom(c, "_NET_WM_STATE"),
               {kAdd, atom(c, "_NET_WM_STATE_STICKY"), XCB_ATOM_NONE, kNormalSource, 0});
    xcb_flush(c);
}

void acceptFocus(QWindow &window, bool accept)
{
    window.setFlag(Qt::WindowDoesNotAcceptFocus, !accept);
    xcb_connection_t *c = connection();
    if (!c)
        return;
    const auto id = xcb_window_t(window.winId());
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t takeFocus = atom(c, "WM_TAKE_FOCUS");
    if (protocols == XCB_ATOM_NONE || takeFocus == XCB_ATOM_NONE)
        return;
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, protocols, XCB_ATOM_ATOM, 0, 64), nullptr),
        &free);
    // A window without the property gives format 0, so nothing is written then, even when `accept`
    // is true.
    if (!reply || reply->format != 32)
        return;
    const auto *given = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    std::vector<xcb_atom_t> kept;
    // The length is in bytes, four to an atom. Dropping the atom first and appending it once keeps
    // it from being listed twice, and other protocols, such as the one for closing, survive the
    // replacement below.
    for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i) {
        if (given[i] != takeFocus)
            kept.push_back(given[i]);
    }
    if (accept)
        kept.push_back(takeFocus);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, protocols, XCB_ATOM_ATOM, 32, uint32_t(kept.size()),
                        kept.data());
    xcb_flush(c);
}

void setBackground(QWindow &window, const QColor &colour)
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    const auto id = xcb_window_t(window.winId());
    // With no background pixmap the server leaves exposed areas unpainted instead of filling them
    // with a solid colour.
    if (!colour.isValid() || colour.alpha() < 255) {
        const uint32_t none = XCB_BACK_PIXMAP_NONE;
        xcb_change_window_attributes(c, id, XCB_CW_BACK_PIXMAP, &none);
        xcb_flush(c);
        return;
    }
    // The pixel is written as the window's visual lays one out (Qt picks a visual per window: the
    // screen's, or one that OpenGL asked for).
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr), &free);
    uint8_t depth = 0;
    const xcb_visualtype_t *visual = attributes ? findVisual(c, attributes->visual, depth) : nullptr;
    // Only these classes build a pixel from colour masks; in the others it is a colormap index, so
    // the background stays as it was.
    if (!visual ||
        (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR))
        return;
    const QColor rgb = colour.toRgb();
    uint32_t pixel = component(rgb.red(), visual->red_mask) | component(rgb.green(), visual->green_mask) |
                     component(rgb.blue(), visual->blue_mask);
    // Bits of the depth outside the colours are alpha (a 32-bit visual): opaque.
    const uint32_t all = depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1;
    // At depth 32 with 8-bit colours this sets 0xFF000000; at depth 24 the colours fill all bits
    // and nothing is added.
    pixel |= all & ~(visual->red_mask | visual->green_mask | visual->blue_mask);
    xcb_change_window_attributes(c, id, XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(c);
}

} // namespace daloro::x11
