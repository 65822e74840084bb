#pragma once

#include "support/Wait.h"

#include <QGuiApplication>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QStringList>
#include <QWindow>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <cstring>
#include <memory>

namespace daloro::test {

// Reads what the window manager says about windows, over the connection of Qt's xcb plugin.
class X11
{
public:
    X11()
    {
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            m_c = x11->connection();
        if (m_c)
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }

    [[nodiscard]] bool ok() const { return m_c != nullptr; }

    xcb_atom_t atom(const char *name) const
    {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr),
            &free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The 32-bit values of a property of `window` (the root when 0).
    QList<uint32_t> values(xcb_window_t window, const char *property) const
    {
        QList<uint32_t> all;
        const auto cookie = xcb_get_property(m_c, 0, window ? window : m_root, atom(property),
                                             XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
            xcb_get_property_reply(m_c, cookie, nullptr), &free);
        if (!reply || reply->format != 32)
            return all;
        const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
        for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
            all.append(data[i]);
        return all;
    }

    [[nodiscard]] xcb_window_t activeWindow() const
    {
        const auto active = values(0, "_NET_ACTIVE_WINDOW");
        return active.isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : active.first();
    }

    [[nodiscard]] bool hasState(const QWindow &window, const char *state) const
    {
        return values(xcb_window_t(window.winId()), "_NET_WM_STATE").contains(atom(state));
    }

    // Whether `upper` is stacked above `lower` in the window manager's list (bottom to top).
    [[nodiscard]] bool above(const QWindow &upper, const QWindow &lower) const
    {
        const auto stacking = values(0, "_NET_CLIENT_LIST_STACKING");
        const qsizetype u = stacking.indexOf(uint32_t(upper.winId()));
        const qsizetype l = stacking.indexOf(uint32_t(lower.winId()));
        return u >= 0 && l >= 0 && u > l;
    }

    // Where `window` is on the screen now, as the server has it: a window manager moving a window
    // moves its frame, and may tell the window only once the move ends.
    [[nodiscard]] QPoint onScreen(const QWindow &window) const
    {
        const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> reply(
            xcb_translate_coordinates_reply(
                m_c, xcb_translate_coordinates(m_c, xcb_window_t(window.winId()), m_root, 0, 0), nullptr),
            &free);
        return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
    }

    // Whether another client (the window manager, while it moves or resizes a window) holds the
    // pointer. Call it only while no button is down: it takes the pointer and lets it go again, and
    // would end a press's own implicit grab.
    [[nodiscard]] bool pointerHeldElsewhere() const
    {
        const std::unique_ptr<xcb_grab_pointer_reply_t, decltype(&free)> reply(
            xcb_grab_pointer_reply(m_c,
                                   xcb_grab_pointer(m_c, 0, m_root, 0, XCB_GRAB_MODE_ASYNC,
                                                    XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                                    XCB_CURRENT_TIME),
                                   nullptr),
            &free);
        if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
            xcb_ungrab_pointer(m_c, XCB_CURRENT_TIME);
            xcb_flush(m_c);
            return false;
        }
        return reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    }

    // Asks the window manager to close `window`, as its title bar's close button does: it sends the
    // window the close request of the window manager's protocol.
    void askToClose(const QWindow &window) const
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(window.winId());
        event.type = atom("_NET_CLOSE_WINDOW");
        event.data.data32[0] = XCB_CURRENT_TIME;
        // The request's source: a pager, the user's own.
        event.data.data32[1] = 2;
        xcb_send_event(m_c, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_c);
    }

private:
    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

// Windows drawn with Mesa's GL: the driver keeps allocations until it is unloaded, which happens
// before the leak check, so they show without a module to suppress them by. The cases draw on the
// main thread (the basic render loop) with the leak check off; the same views are leak-checked by
// the offscreen tests.
class MesaDrawing
{
public:
    MesaDrawing()
    {
        qputenv("QSG_RENDER_LOOP", "basic");
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
    }
    ~MesaDrawing()
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
    MesaDrawing(const MesaDrawing &) = delete;
    MesaDrawing &operator=(const MesaDrawing &) = delete;
};

// Whether this run was handed scripts/test's X server: then a display or window manager missing is
// a fault of the run, and the window tests fail rather than skip unseen. Run by hand without it,
// they are skipped.
inline bool x11Promised()
{
    return !qEnvironmentVariableIsEmpty("DALORO_TEST_X11_DISPLAY");
}

// The window manager announces itself on the root window; under load it may still be starting.
inline bool windowManagerUp()
{
    return waitUntil([] { return !X11().values(0, "_NET_SUPPORTING_WM_CHECK").isEmpty(); },
                     std::chrono::seconds(30));
}

// Works the pointer as a person's mouse would, through the X server.
inline bool xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}
inline bool pointerTo(QPoint at)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}
// A click of the first button at `at` on the screen.
inline bool clickAt(QPoint at)
{
    return pointerTo(at) && xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// The window tests need scripts/test's virtual X server and its window manager.
#define DALORO_REQUIRE_X11()                                                                                 \
    do {                                                                                                     \
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !X11().ok()) {                        \
            if (x11Promised())                                                                               \
                GTEST_FAIL() << "no X server on scripts/test's display";                                     \
            GTEST_SKIP() << "no X server (scripts/test starts Xvfb with openbox)";                           \
        }                                                                                                    \
        if (!windowManagerUp()) {                                                                            \
            if (x11Promised())                                                                               \
                GTEST_FAIL() << "no EWMH window manager on scripts/test's display";                          \
            GTEST_SKIP() << "no EWMH window manager on the display";                                         \
        }                                                                                                    \
    } while (false)

} // namespace daloro::test
