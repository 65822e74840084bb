#pragma once

#include "support/SteppedAnimations.h"
#include "support/Wait.h"
#include "ui/ViewTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSet>
#include <gtest/gtest.h>

#include <memory>

namespace daloro::test {

using namespace std::chrono_literals;

// Pictures of the views as users see them (Qt Quick's default OpenGL renderer, here on Mesa's
// software GL), written for a person to look at: into $DALORO_SHOTS_DIR, else "shots" in the
// working folder. The checks only make sure each picture holds a drawn window.
inline QString shotsDir()
{
    const QString dir = qEnvironmentVariableIsEmpty("DALORO_SHOTS_DIR")
                            ? QDir::current().filePath(QStringLiteral("shots"))
                            : qEnvironmentVariable("DALORO_SHOTS_DIR");
    QDir().mkpath(dir);
    return dir;
}

// Waits until the window is on screen with its bindings settled and its animations at their end.
inline void settleDrawing(QQuickWindow &window, const QString &name)
{
    EXPECT_TRUE(waitUntil([&] { return window.isExposed(); })) << name.toStdString();
    // Two frames drawn after the last change: a window that resized itself to its content has
    // been drawn at its new size.
    auto frames = std::make_shared<int>(0);
    const auto counting =
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [frames] { ++*frames; });
    window.update();
    EXPECT_TRUE(waitUntil([&] {
        if (*frames == 1)
            window.update();
        return *frames >= 2;
    })) << name.toStdString();
    // Animations (a banner sliding in, a card fading in) run to their end: the window is shot once
    // it has drawn nothing by itself for a while.
    QElapsedTimer quiet;
    quiet.start();
    int seen = *frames;
    EXPECT_TRUE(waitUntil(
        [&] {
            if (*frames != seen) {
                seen = *frames;
                quiet.restart();
            }
            return quiet.elapsed() >= 300;
        },
        10s))
        << name.toStdString();
    QObject::disconnect(counting);
}

// Waits until the window is on screen with its bindings settled, then saves what it shows (the grab
// renders the scene afresh).
inline QImage shoot(QQuickWindow &window, const QString &name)
{
    settleDrawing(window, name);
    const QImage image = window.grabWindow();
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(image.save(QDir(shotsDir()).filePath(name + QStringLiteral(".png")))) << name.toStdString();
    return image;
}

// The whole screen as a person sees it, once `window` has drawn: where a window stands among the
// others, frames and all.
inline QImage shootScreen(QQuickWindow &window, const QString &name)
{
    settleDrawing(window, name);
    const QImage image = window.screen()->grabWindow(0).toImage();
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(image.save(QDir(shotsDir()).filePath(name + QStringLiteral(".png")))) << name.toStdString();
    return image;
}

// The same for a window with an animation that never settles (a loading card): the picture is
// taken once a few frames of what it shows now are out.
inline QImage shootMoving(QQuickWindow &window, const QString &name)
{
    auto frames = std::make_shared<int>(0);
    const auto counting =
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [frames] { ++*frames; });
    window.contentItem()->update();
    EXPECT_TRUE(waitUntil([&] { return *frames >= 3; })) << name.toStdString();
    QObject::disconnect(counting);
    const QImage image = window.grabWindow();
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(image.save(QDir(shotsDir()).filePath(name + QStringLiteral(".png")))) << name.toStdString();
    return image;
}

// The same for a moment of a motion (a card half-way out): the picture of what the scene holds now
// (the grab renders it afresh), taken at once.
inline QImage shootNow(QQuickWindow &window, const QString &name)
{
    const QImage image = window.grabWindow();
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(image.save(QDir(shotsDir()).filePath(name + QStringLiteral(".png")))) << name.toStdString();
    return image;
}

// What the screen shows in `area`, windows over windows as the window manager stacked them, once
// each of `windows` has drawn a frame more; saved as the picture `name`.
inline QImage shootScreen(const QRect &area, const QString &name, const QList<QQuickWindow *> &windows)
{
    for (QQuickWindow *window : windows) {
        auto frames = std::make_shared<int>(0);
        const auto counting =
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [frames] { ++*frames; });
        window->update();
        EXPECT_TRUE(waitUntil([&] { return *frames >= 1; }))
            << name.toStdString() << ": " << window->objectName().toStdString();
        QObject::disconnect(counting);
    }
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage();
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(image.save(QDir(shotsDir()).filePath(name + QStringLiteral(".png")))) << name.toStdString();
    return image;
}

// Where an open popup (a menu, a popover) shows, in the window's coordinates: its background, which
// fills it.
inline QRectF popupRect(const QObject *popup)
{
    const auto *face = popup->property("background").value<QQuickItem *>();
    return face ? face->mapRectToScene(QRectF(0, 0, face->width(), face->height())) : QRectF();
}

// Whether an open popup lies wholly inside its window.
inline bool insideWindow(const QQuickWindow &window, const QObject *popup)
{
    const QRectF shown = popupRect(popup);
    return !shown.isEmpty() && QRectF(0, 0, window.width(), window.height()).contains(shown);
}

// Whether an item lies wholly inside its window.
inline bool itemInsideWindow(const QQuickItem *item)
{
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRectF(QPointF(0, 0), item->window()->size()).contains(box);
}

// Shows `item`'s tooltip over its window and saves the window with it as the picture `name`: the
// tooltip is drawn in the colours of the window's look (read from the tooltip, and its background
// from the picture). The tooltip is hidden again.
inline void shootToolTip(QQuickWindow &window, QQuickItem *item, ThemeColor::Appearance look,
                         const QString &name)
{
    QObject *tip = showToolTip(item);
    ASSERT_TRUE(tip) << name.toStdString();
    // After the item's delay, and its entry.
    ASSERT_TRUE(waitUntil([tip] { return tip->property("opened").toBool(); })) << name.toStdString();
    const QImage image = shoot(window, name);
    EXPECT_EQ(toolTipColours(tip), toolTipColours(look)) << name.toStdString();
    // Inside its one-pixel border and clear of its text.
    const QPointF inside = popupRect(tip).topLeft() + QPointF(3, 3);
    EXPECT_EQ(image.pixelColor((inside * image.devicePixelRatio()).toPoint()).name().toStdString(),
              toolTipColours(look).background.name().toStdString())
        << name.toStdString();
    QMetaObject::invokeMethod(tip, "close");
    EXPECT_TRUE(waitUntil([tip] { return !tip->property("visible").toBool(); })) << name.toStdString();
}

// Whether the picture has more than a few colours: text and shapes were drawn, not only a fill.
inline bool drawn(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return colours.size() > 20;
}

} // namespace daloro::test
