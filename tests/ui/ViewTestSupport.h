#pragma once

#include "support/Wait.h"
#include "ui/Appearance.h"
#include "ui/UiEngine.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace daloro::test {

// Hides a window and lets its scene graph go before deleting it.
struct WindowCloser
{
    void operator()(QQuickWindow *window) const
    {
        window->hide();
        window->releaseResources();
        QCoreApplication::processEvents();
        delete window;
    }
};
using WindowPtr = std::unique_ptr<QQuickWindow, WindowCloser>;

// A QML engine prepared as the program prepares its own, that loads the application's windows.
// Under the offscreen platform the views draw with Qt Quick's software renderer: these tests check
// what the views show, not how the GPU draws it.
class ViewHarness
{
public:
    ViewHarness()
    {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        prepareEngine(engine, appearance);
    }

    // A window of `module`, built with `properties`; a failure to build fails the test.
    WindowPtr window(const QString &module, const QString &type, const QVariantMap &properties)
    {
        const auto component = moduleComponent(engine, module, type);
        if (!component->isReady()) {
            ADD_FAILURE() << component->errorString().toStdString();
            return {};
        }
        QObject *made = component->createWithInitialProperties(properties);
        EXPECT_TRUE(made) << component->errorString().toStdString();
        auto *window = qobject_cast<QQuickWindow *>(made);
        EXPECT_TRUE(window) << "not a window";
        return std::unique_ptr<QQuickWindow, WindowCloser>(window);
    }

    // A bare window made from `qml` (a Window whose content is the view under test), built with
    // `properties`: views that a window of another module hosts are tested in one of these.
    WindowPtr host(const QByteArray &qml, const QVariantMap &properties)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/daloro/TestHost.qml")));
        // Qt 6.4 crashes creating a component that did not build.
        if (component.isError()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return WindowPtr();
        }
        QObject *made = component.createWithInitialProperties(properties);
        EXPECT_TRUE(made) << component.errorString().toStdString();
        auto *window = qobject_cast<QQuickWindow *>(made);
        EXPECT_TRUE(window) << "not a window";
        return WindowPtr(window);
    }

    Appearance appearance{nullptr};
    QQmlEngine engine;
};

// Every item under `root`, depth first, along the visual tree (delegates of repeaters and loaded
// items have no QObject parent to find them by).
inline void collect(QQuickItem *root, const QString &name, QList<QQuickItem *> &found)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            found.append(child);
        collect(child, name, found);
    }
}

// The items of `window` named `name`, in tree order, visible ones only when asked.
inline QList<QQuickItem *> items(QQuickWindow &window, const QString &name, bool visibleOnly = true)
{
    QList<QQuickItem *> all;
    collect(window.contentItem(), name, all);
    QList<QQuickItem *> found;
    for (QQuickItem *item : all)
        if (!visibleOnly || item->isVisible())
            found.append(item);
    return found;
}

inline QQuickItem *item(QQuickWindow &window, const QString &name)
{
    const auto all = items(window, name, false);
    EXPECT_EQ(all.size(), 1) << "items named " << name.toStdString();
    return all.isEmpty() ? nullptr : all.first();
}

inline QStringList texts(const QList<QQuickItem *> &items)
{
    QStringList all;
    for (QQuickItem *item : items)
        all.append(item->property("text").toString());
    return all;
}

// An item's attached ToolTip, made once the item's QML set it; none before. Its `visible` is true
// while the engine's one tooltip shows for the item (after its delay).
inline QObject *attachedToolTip(QQuickItem *item)
{
    for (QObject *child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickToolTipAttached") == 0)
            return child;
    return nullptr;
}

// The text of an item's tooltip (its attached ToolTip, made once the item's QML set it).
inline QString toolTip(QQuickItem *item)
{
    const QObject *tip = attachedToolTip(item);
    return tip ? tip->property("text").toString() : QString();
}

// Shows `item`'s tooltip (its attached ToolTip, made once the item's QML set it) at once, and gives
// the style's tooltip that shows it; none when the item has none.
inline QObject *showToolTip(QQuickItem *item)
{
    for (QObject *child : item->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickToolTipAttached") != 0)
            continue;
        QMetaObject::invokeMethod(child, "hide");
        QMetaObject::invokeMethod(child, "show", Q_ARG(QString, child->property("text").toString()),
                                  Q_ARG(int, -1));
        return child->property("toolTip").value<QObject *>();
    }
    return nullptr;
}

// What a shown tooltip is drawn in: its background's colour and its text's.
struct ToolTipColours
{
    QColor background;
    QColor text;
    friend bool operator==(const ToolTipColours &, const ToolTipColours &) = default;
};
inline ToolTipColours toolTipColours(QObject *tip)
{
    auto *background = tip ? tip->property("background").value<QQuickItem *>() : nullptr;
    auto *content = tip ? tip->property("contentItem").value<QQuickItem *>() : nullptr;
    if (!background || !content)
        return {};
    return {background->property("color").value<QColor>(), content->property("color").value<QColor>()};
}
// The colours of Qt's tooltips over a window that follows the light or dark look.
inline ToolTipColours toolTipColours(ThemeColor::Appearance look)
{
    return {Appearance::color(Appearance::Semantic::controlBackground, look),
            Appearance::color(Appearance::Semantic::primaryText, look)};
}

// Presses a button as a click would end.
inline void click(QQuickItem *button)
{
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isEnabled());
    QMetaObject::invokeMethod(button, "clicked");
}

// Types `text` into a field as key presses would, one character at a time.
inline void typeInto(QQuickItem *field, const QString &text)
{
    ASSERT_TRUE(field);
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
    }
}

// A field for an e-mailed code with its hint `hint` (CentredPlaceholder), empty, then given `code`
// in two halves: the hint stands in the middle of the field and the caret before its first
// character, not inside it; half a code typed hides the hint and stands in the middle on its own;
// the whole code takes the hint's place, character over character.
inline void expectCodeTypedOverItsHint(QQuickItem *field, QQuickItem *hint, const QString &code)
{
    ASSERT_TRUE(field && hint);
    ASSERT_TRUE(hint->isVisible());
    const auto left = [](const QQuickItem *item, qreal x) { return item->mapToScene(QPointF(x, 0)).x(); };
    const qreal hintLeft = left(hint, 0);
    const qreal hintRight = hintLeft + hint->property("contentWidth").toReal();
    EXPECT_NEAR(hintLeft - left(field, 0), left(field, field->width()) - hintRight, 1.5) << "in the middle";
    const qreal caret = left(field, field->property("cursorRectangle").toRectF().left());
    EXPECT_NEAR(caret, hintLeft, 1.5) << "the caret before the hint";
    // Where the text typed so far starts and ends in the scene.
    const auto typedSpan = [&](int length) {
        QRectF first;
        QRectF end;
        QMetaObject::invokeMethod(field, "positionToRectangle", Q_RETURN_ARG(QRectF, first), Q_ARG(int, 0));
        QMetaObject::invokeMethod(field, "positionToRectangle", Q_RETURN_ARG(QRectF, end),
                                  Q_ARG(int, length));
        // Those rectangles leave the padding out.
        const qreal padding = field->property("leftPadding").toReal();
        return std::pair(left(field, padding + first.left()), left(field, padding + end.left()));
    };
    const QString half = code.left(code.size() / 2);
    typeInto(field, half);
    EXPECT_FALSE(hint->isVisible());
    const auto [halfLeft, halfRight] = typedSpan(int(half.size()));
    EXPECT_NEAR(halfLeft - left(field, 0), left(field, field->width()) - halfRight, 1.5)
        << "part of a code in the middle, from " << halfLeft << " to " << halfRight;
    typeInto(field, code.mid(half.size()));
    const auto [codeLeft, codeRight] = typedSpan(int(code.size()));
    EXPECT_NEAR(codeLeft, hintLeft, 1.5) << "the code where the hint was";
    EXPECT_NEAR(codeRight, hintRight, 1.5) << "the code where the hint was";
}

// A key pressed while `item` holds the focus of its active window: Qt Quick gives it to the item
// and passes it up to the parents that the item leaves it to.
inline void pressKey(QQuickItem *item, Qt::Key key)
{
    ASSERT_TRUE(item);
    QQuickWindow *window = item->window();
    ASSERT_TRUE(window);
    window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
    item->forceActiveFocus();
    ASSERT_TRUE(item->hasActiveFocus());
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
}

} // namespace daloro::test
