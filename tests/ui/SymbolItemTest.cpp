#include "ViewTestSupport.h"

#include <QImage>

using namespace daloro;
using namespace daloro::test;

namespace {

// Whether the window's picture holds a dark pixel (the symbol's ink on the white window).
bool inked(QQuickWindow &window)
{
    const QImage picture = window.grabWindow();
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (qGray(picture.pixel(x, y)) < 128)
                return true;
        }
    }
    return false;
}

} // namespace

// A symbol made hidden (a row's hover bar, made faded out) draws once it shows: it is parsed then,
// and drawn again with what was parsed.
TEST(SymbolItemTest, ASymbolMadeHiddenDrawsWhenItShows)
{
    ViewHarness views;
    auto window = views.host(R"(
import QtQuick
import Daloro.Kit
Window {
    width: 40; height: 40
    color: "white"
    property bool shown: false
    Symbol { anchors.centerIn: parent; name: "copy"; size: 24; color: "black"; visible: shown }
})",
                             {});
    ASSERT_TRUE(window);
    window->show();
    EXPECT_FALSE(inked(*window));
    window->setProperty("shown", true);
    EXPECT_TRUE(waitUntil([&] { return inked(*window); }));
}
