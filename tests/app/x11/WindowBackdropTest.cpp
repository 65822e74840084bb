#include "app/WindowBackdrop.h"
#include "platform/X11Windowing.h"
#include "ui/Appearance.h"
#include "ui/x11/X11Support.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;

// A connection of the test's own to the X server, to see the screen while this process's Qt does
// nothing: a window's first frame cannot come before Qt's event loop runs again.
class Onlooker
{
public:
    Onlooker()
        : m_c(xcb_connect(nullptr, nullptr))
    {}
    ~Onlooker() { xcb_disconnect(m_c); }
    Onlooker(const Onlooker &) = delete;
    Onlooker &operator=(const Onlooker &) = delete;

    // Waits, without running Qt's loop, until `window` is on screen: woken by the X server's map
    // events (the window's own, and those under the root, where a window manager maps its frame),
    // with a bound in real time that is an upper bound only.
    bool waitUntilViewable(xcb_window_t window)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        const uint32_t windowEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, root, XCB_CW_EVENT_MASK, &rootEvents);
        xcb_change_window_attributes(m_c, window, XCB_CW_EVENT_MASK, &windowEvents);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            // A round trip: also sends the selections above before the first look.
            const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
                xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr), &free);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                return true;
            bool woken = false;
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
                free(event);
                woken = true;
            }
            if (woken)
                continue;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd connection{xcb_get_file_descriptor(m_c), POLLIN, 0};
            if (left.count() <= 0 || poll(&connection, 1, int(left.count())) <= 0)
                return false;
        }
    }

    // The colour the screen shows at `at` in `window` (on a 24-bit screen).
    QRgb shownAt(xcb_window_t window, QPoint at)
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> onRoot(
            xcb_translate_coordinates_reply(
                m_c, xcb_translate_coordinates(m_c, window, screen->root, int16_t(at.x()), int16_t(at.y())),
                nullptr),
            &free);
        if (!onRoot)
            return 0;
        const std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> image(
            xcb_get_image_reply(m_c,
                                xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, onRoot->dst_x,
                                              onRoot->dst_y, 1, 1, ~0u),
                                nullptr),
            &free);
        if (!image || xcb_get_image_data_length(image.get()) < 4)
            return 0;
        uint32_t pixel = 0;
        std::memcpy(&pixel, xcb_get_image_data(image.get()), 4);
        return QRgb(pixel | 0xFF000000u);
    }

private:
    xcb_connection_t *m_c;
};

} // namespace

// From the moment a window is mapped until it has drawn its first frame (which cannot come here,
// as nothing runs Qt's event loop meanwhile), the screen shows the window's own colour: the middle
// and the bottom edge alike. The look's answer read as the window is shown (the catch-up) is the
// colour it is mapped in, and it is read again just before the first frame, after the map.
TEST(WindowBackdrop, AWindowShowsItsColourFromItsMapUntilItsFirstFrame)
{
    DALORO_REQUIRE_X11();
    const MesaDrawing drawing;
    Onlooker onlooker;
    for (const auto look : {ThemeColor::Appearance::dark, ThemeColor::Appearance::light}) {
        SCOPED_TRACE(int(look));
        const QColor said = Appearance::color(Appearance::Semantic::windowBackground, look);
        QQuickWindow window;
        window.setColor(Qt::magenta);
        window.resize(480, 320);
        std::vector<std::string> steps;
        const WindowBackdrop backdrop(&x11::setBackground, [&] {
            steps.emplace_back("catch up");
            window.setColor(said);
        });
        QObject::connect(&window, &QQuickWindow::afterAnimating, &window,
                         [&] { steps.emplace_back("frame"); });

        window.show();
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        ASSERT_TRUE(x11);
        xcb_flush(x11->connection());
        const auto id = xcb_window_t(window.winId());
        ASSERT_TRUE(onlooker.waitUntilViewable(id));
        for (const QPoint at : {QPoint(240, 160), QPoint(240, 318), QPoint(2, 2)})
            EXPECT_EQ(QColor(onlooker.shownAt(id, at)).name().toStdString(), said.name().toStdString())
                << at.x() << "," << at.y();
        EXPECT_EQ(steps, std::vector<std::string>{"catch up"});

        ASSERT_TRUE(waitUntil([&] { return steps.size() >= 3; }));
        EXPECT_EQ(steps.at(1), "catch up");
        EXPECT_EQ(steps.at(2), "frame");
        window.hide();
    }
}

} // namespace daloro::test
