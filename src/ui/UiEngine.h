#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

class QQmlComponent;
class QQmlEngine;
class QQuickWindow;

namespace daloro {

class Appearance;

// Makes a QML engine ready for the application's views: the bundled modules (Daloro.Ui,
// Daloro.Kit, Daloro.Subtitles, Daloro.SignIn, Daloro.Voices, Daloro.Controls, Daloro.Transcript,
// Daloro.History, Daloro.Settings, Daloro.Account) and their import path, and the
// Kit's Theme following `appearance` (which must outlive the engine's views).
void prepareEngine(QQmlEngine &engine, Appearance &appearance);

// The component of a type of one of those modules ("Daloro.Subtitles", "SubtitlePanel"), ready to
// create (Qt 6.4 cannot load a component from a module by name).
[[nodiscard]] std::unique_ptr<QQmlComponent> moduleComponent(QQmlEngine &engine, const QString &module,
                                                             const QString &type);

// A window of one of those modules ("Daloro.Transcript", "QuitQuestion") made with its initial
// properties, owned by the caller; none when it could not be built, which the log says with why.
[[nodiscard]] QQuickWindow *moduleWindow(QQmlEngine &engine, const QString &module, const QString &type,
                                         const QVariantMap &properties);

} // namespace daloro
