/*
 * Answers the permission questions of a desktop that has no permission prompts, and opens its
 * sound settings. Whether the meeting audio was asked for is kept only in the settings store,
 * which requestSystemAudio() writes and systemAudioAsked() reads. Opening the settings has two
 * steps: soundSettings() picks a program without starting anything, and openSettings() gives it
 * the real environment and program search, then starts the choice.
 */
#include "platform/DesktopPermissions.h"

#include "core/Log.h"
#include "platform/SystemAudioCapture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

namespace daloro {

DesktopPermissions::DesktopPermissions(QSettings &settings, std::shared_ptr<Clock> clock,
                                       std::shared_ptr<const OwnPlaybackClients> ownClients,
                                       SoundServerStatus *soundServer)
    : m_settings(settings)
    , m_clock(std::move(clock))
    , m_ownClients(std::move(ownClients))
    , m_soundServer(soundServer)
{}

QCoro::Task<bool> DesktopPermissions::requestMicrophone()
{
    co_return true;
}

bool DesktopPermissions::systemAudioAsked() const
{
    return m_settings.value(kAskedKey, false).toBool();
}

// The capture lives in the coroutine's frame, so it stays alive across both waits. Its callback is
// empty: the audio is dropped, as only the act of capturing matters.
QCoro::Task<> DesktopPermissions::requestSystemAudio()
{
    // Everything the wait needs is held here, not read through `this` afterwards, except the
    // settings store, which outlives this object.
    const auto clock = m_clock;
    QSettings &settings = m_settings;
    SystemAudioCapture capture(clock, m_ownClients);
    const auto started = co_await capture.start([](const AudioBufferView &) {});
    if (started) {
        co_await clock->sleep(kSystemAudioAsk);
    } else {
        qCCritical(Log::audio).noquote()
            << QStringLiteral("system audio permission check failed: %1").arg(started.error().message());
    }
    capture.stop();
    // Set after a failed start too: the key records that the question was asked, not that
    // capturing worked.
    settings.setValue(kAskedKey, true);
}

// Takes the desktop's name and the program search as arguments, so the choice depends on neither
// the environment nor what is installed here.
std::optional<DesktopPermissions::Command>
DesktopPermissions::soundSettings(AudioSource source, const QString &desktop,
                                  const std::function<QString(const QString &)> &findProgram)
{
    const bool microphone = source == AudioSource::me;
    // pavucontrol's tabs: 3 output devices, 4 input devices.
    const Command gnome{QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}};
    const Command plasma6{QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}};
    const Command plasma5{QStringLiteral("systemsettings5"), {QStringLiteral("kcm_pulseaudio")}};
    const Command pavucontrol{QStringLiteral("pavucontrol"),
                              {microphone ? QStringLiteral("--tab=4") : QStringLiteral("--tab=3")}};
    // The variable may list several names split by colons, so whole entries are compared: "KDE"
    // and "foo:kde" match, while "GNOME" or an empty value takes the other order.
    const bool kde = desktop.split(QLatin1Char(':')).contains(QStringLiteral("KDE"), Qt::CaseInsensitive);
    const std::vector<Command> order = kde ? std::vector{plasma6, plasma5, gnome, pavucontrol}
                                           : std::vector{gnome, plasma6, plasma5, pavucontrol};
    // The first program found wins. On KDE with only systemsettings5 and pavucontrol installed,
    // plasma6 is passed over and plasma5 is returned, with the path found in place of its bare
    // name.
    for (const Command &command : order) {
        const QString path = findProgram(command.program);
        if (!path.isEmpty())
            return Command{path, command.arguments};
    }
    return std::nullopt;
}

// An empty result means the settings program was started; a string is the translated message
// saying why not.
std::optional<QString> DesktopPermissions::openSettings(AudioSource source)
{
    const auto command =
        soundSettings(source, qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                      [](const QString &program) { return QStandardPaths::findExecutable(program); });
    if (!command) {
        qCWarning(Log::audio).noquote()
            << QStringLiteral(
                   "%1 can't open the sound settings: none of gnome-control-center, systemsettings "
                   "or pavucontrol is installed")
                   .arg(logTag(source));
        //: Under "Open Sound Settings" where the desktop has no sound settings program
        return QCoreApplication::translate(
            "DesktopPermissions",
            "No sound settings app is installed: install pavucontrol to choose the sound devices.");
    }
    // Detached, so the settings window neither blocks this call nor closes with this program. Only
    // a failure to start is seen here, not how the program ends.
    if (!QProcess::startDetached(command->program, command->arguments)) {
        qCWarning(Log::audio).noquote()
            << QStringLiteral("%1 couldn't start %2").arg(logTag(source), command->program);
        //: Under "Open Sound Settings"; the argument is a program such as "pavucontrol"
        return QCoreApplication::translate("DesktopPermissions", "Couldn't start %1.")
            .arg(QFileInfo(command->program).fileName());
    }
    return std::nullopt;
}

} // namespace daloro
