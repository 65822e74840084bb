/*
 * Forwards each key's command to WindowCommands and keeps no state of its own, so whether a
 * command applies is asked afresh at every call.
 */
#include "ui/ProgramKeys.h"

#include "ui/WindowCommands.h"

namespace daloro {

ProgramKeys::ProgramKeys(WindowCommands &commands, QObject *parent)
    : QObject(parent)
    , m_commands(commands)
{
    // Signal to signal: one change notice serves both properties, so QML reads canToggleListening
    // and canCatchUp again together.
    connect(&commands, &WindowCommands::changed, this, &ProgramKeys::changed);
}

ProgramKeys::~ProgramKeys() = default;

bool ProgramKeys::canToggleListening() const
{
    return m_commands.canToggleListening();
}

bool ProgramKeys::canCatchUp() const
{
    return m_commands.canCatchUp();
}

void ProgramKeys::quit()
{
    m_commands.quit();
}

void ProgramKeys::openHistory()
{
    m_commands.openWindow(QStringLiteral("history"));
}

void ProgramKeys::openSettings()
{
    m_commands.openWindow(QStringLiteral("settings"));
}

void ProgramKeys::toggleListening()
{
    // Asked again here because QML can invoke this whatever the property last told it.
    if (canToggleListening())
        m_commands.toggleListening();
}

void ProgramKeys::toggleSubtitles()
{
    // The direction comes from the commands at the moment of the press; a flag kept here could
    // fall out of step with a show or hide made elsewhere.
    if (m_commands.subtitlesVisible())
        m_commands.hideSubtitles();
    else
        m_commands.showSubtitles();
}

void ProgramKeys::toggleCatchUp()
{
    if (canCatchUp())
        m_commands.toggleCatchUp();
}

} // namespace daloro
