#include "ViewTestSupport.h"

#include <QImage>

#include <array>
#include <utility>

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

// Symbols of one name in different colours each draw their own colour, also when one of them
// changes to the colour of another and back.
TEST(SymbolItemTest, SymbolsOfOneNameDrawTheirOwnColour)
{
    ViewHarness views;
    auto window = views.host(R"(
import QtQuick
import Daloro.Kit
Window {
    width: 80; height: 40
    color: "white"
    property color second: "blue"
    Symbol { x: 8; y: 8; name: "copy"; size: 24; color: "red" }
    Symbol { x: 48; y: 8; name: "copy"; size: 24; color: second }
})",
                             {});
    ASSERT_TRUE(window);
    window->show();
    // The most saturated pixel's colour in each half of the window.
    const auto inks = [&] {
        const QImage picture = window->grabWindow();
        std::array<QColor, 2> ink{QColor(Qt::white), QColor(Qt::white)};
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                QColor &half = ink[std::size_t(x * 2 / picture.width())];
                if (pixel.hsvSaturation() > half.hsvSaturation())
                    half = pixel;
            }
        return std::pair{ink[0].hue(), ink[1].hue()};
    };
    const auto hue = [](const char *name) { return QColor(QString::fromLatin1(name)).hue(); };
    EXPECT_TRUE(waitUntil([&] { return inks() == std::pair{hue("red"), hue("blue")}; }));
    window->setProperty("second", QColor(Qt::red));
    EXPECT_TRUE(waitUntil([&] { return inks() == std::pair{hue("red"), hue("red")}; }));
    window->setProperty("second", QColor(Qt::blue));
    EXPECT_TRUE(waitUntil([&] { return inks() == std::pair{hue("red"), hue("blue")}; }));
}
