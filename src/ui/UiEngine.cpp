/*
 * Links the QML modules into the program, readies an engine for them and builds their types by
 * name. Both the shared tooltip and each window go through moduleComponent, which wraps the type
 * in a one-line QML document, so prepareEngine has to run first on an engine.
 */
#include "ui/UiEngine.h"

#include "core/Log.h"
#include "ui/Appearance.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

// Static plugins need this reference, or the linker may drop them; the macro belongs outside any
// namespace.
Q_IMPORT_QML_PLUGIN(Daloro_UiPlugin)
Q_IMPORT_QML_PLUGIN(Daloro_KitPlugin)
Q_IMPORT_QML_PLUGIN(Daloro_SubtitlesPlugin)
Q_IMPORT_QML_PLUGIN(Daloro_SignInPlugin)
Q_IMPORT_QML_PLUGIN(Daloro_VoicesPlugin)
Q_IMPORT_QML_PLUGIN(Daloro_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Daloro_TranscriptPlugin)
Q_IMPORT_QML_PLUGIN(Daloro_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(Daloro_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Daloro_AccountPlugin)

namespace daloro {

void prepareEngine(QQmlEngine &engine, Appearance &appearance)
{
    // Set before the tooltip is made, since its import of Daloro.Kit is resolved at that point.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setProperty(Appearance::kEngineProperty, QVariant::fromValue<QObject *>(&appearance));
    // The engine's one tooltip follows each change of the look.
    if (QObject *tooltip =
            moduleComponent(engine, QStringLiteral("Daloro.Kit"), QStringLiteral("SharedToolTip"))->create())
        tooltip->setParent(&engine);
}

std::unique_ptr<QQmlComponent> moduleComponent(QQmlEngine &engine, const QString &module, const QString &type)
{
    auto component = std::make_unique<QQmlComponent>(&engine);
    // For "Daloro.Kit" and "SharedToolTip" the text is "import Daloro.Kit", then "SharedToolTip
    // {}". The URL only names this text in errors and as a base for relative paths; nothing is
    // read from it.
    component->setData(QStringLiteral("import %1\n%2 {}\n").arg(module, type).toUtf8(),
                       QUrl(QStringLiteral("qrc:/daloro/%1.qml").arg(type)));
    return component;
}

QQuickWindow *moduleWindow(QQmlEngine &engine, const QString &module, const QString &type,
                           const QVariantMap &properties)
{
    const auto component = moduleComponent(engine, module, type);
    QObject *made = component->createWithInitialProperties(properties);
    auto *window = qobject_cast<QQuickWindow *>(made);
    if (!window) {
        qCCritical(Log::session).noquote()
            << QStringLiteral("the window %1 could not be built:").arg(type) << component->errorString();
        // Either null, which delete ignores, or an object that is not a window.
        delete made;
    }
    return window;
}

} // namespace daloro
