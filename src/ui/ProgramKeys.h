#pragma once

#include "ui/Shortcuts.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace daloro {

class WindowCommands;

// The program's own keys for its windows other than the transcript window, whose menus carry them:
// Ctrl+Q quits, Ctrl+, opens the settings and Ctrl+Y the meeting history, and Ctrl+Alt+T, S and C
// listen, show the subtitles and catch up, as from the transcript window (where the program holds
// those three as global hot keys, the desktop hands their presses to the hot keys instead). Each
// command does nothing where it does not apply, as its menu item is then disabled.
//
// Main thread. The commands outlive it.
class ProgramKeys : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the window router")
    Q_PROPERTY(bool canToggleListening READ canToggleListening NOTIFY changed)
    Q_PROPERTY(bool canCatchUp READ canCatchUp NOTIFY changed)
    // "Meeting History" and "Settings…" as a Shortcut takes them ("Ctrl+Y").
    Q_PROPERTY(QString historyShortcut READ historyShortcut CONSTANT)
    Q_PROPERTY(QString settingsShortcut READ settingsShortcut CONSTANT)

public:
    explicit ProgramKeys(WindowCommands &commands, QObject *parent = nullptr);
    ~ProgramKeys() override;

    [[nodiscard]] bool canToggleListening() const;
    [[nodiscard]] bool canCatchUp() const;
    [[nodiscard]] static QString historyShortcut()
    {
        return Shortcuts::meetingHistory().toString(QKeySequence::PortableText);
    }
    [[nodiscard]] static QString settingsShortcut()
    {
        return Shortcuts::settings().toString(QKeySequence::PortableText);
    }

    Q_INVOKABLE void quit();
    Q_INVOKABLE void openHistory();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void toggleListening();
    Q_INVOKABLE void toggleSubtitles();
    Q_INVOKABLE void toggleCatchUp();

Q_SIGNALS:
    void changed();

private:
    WindowCommands &m_commands;
};

} // namespace daloro
