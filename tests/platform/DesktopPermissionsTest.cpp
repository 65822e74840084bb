/*
 * Checks which sound settings program is chosen for a desktop and an audio source, and what the
 * user is told when there is none. The first test calls the static soundSettings with a made-up
 * desktop name and program lookup, so it needs none of those programs installed and starts
 * nothing. The second goes through openSettings on a real object, where the search depends on the
 * process's PATH, and so has to change that variable for the length of the call.
 */
#include "platform/DesktopPermissions.h"

#include "core/Clock.h"
#include "core/SettingsFileFormat.h"
#include "platform/OwnPlaybackClients.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

namespace daloro {
namespace {

using Command = DesktopPermissions::Command;

TEST(DesktopPermissionsTest, SoundSettingsOpenTheDesktopsOwnPanelFirst)
{
    // With every program present, only the desktop's name can decide the choice.
    const QStringList all{QStringLiteral("gnome-control-center"), QStringLiteral("systemsettings"),
                          QStringLiteral("systemsettings5"), QStringLiteral("pavucontrol")};
    struct Case
    {
        const char *what;
        AudioSource source;
        QString desktop;
        QStringList installed;
        std::optional<Command> expected;
    };
    const auto at = [](const QString &program) { return QStringLiteral("/usr/bin/") + program; };
    // In the Plasma 5 case systemsettings is missing, so systemsettings5 must win although the
    // GNOME program is installed too. The desktop may also be a colon-separated list, where
    // ubuntu:GNOME has to count as GNOME. In pavucontrol the source picks the tab: 4 for the
    // microphone, 3 for the meeting.
    const std::vector<Case> cases{
        {"GNOME", AudioSource::me, QStringLiteral("GNOME"), all,
         Command{at(QStringLiteral("gnome-control-center")), {QStringLiteral("sound")}}},
        {"Plasma prefers its own", AudioSource::meeting, QStringLiteral("KDE"), all,
         Command{at(QStringLiteral("systemsettings")), {QStringLiteral("kcm_pulseaudio")}}},
        {"Plasma 5",
         AudioSource::meeting,
         QStringLiteral("KDE"),
         {QStringLiteral("systemsettings5"), QStringLiteral("gnome-control-center")},
         Command{at(QStringLiteral("systemsettings5")), {QStringLiteral("kcm_pulseaudio")}}},
        {"desktop list", AudioSource::me, QStringLiteral("ubuntu:GNOME"), all,
         Command{at(QStringLiteral("gnome-control-center")), {QStringLiteral("sound")}}},
        {"pavucontrol, microphone",
         AudioSource::me,
         QStringLiteral("XFCE"),
         {QStringLiteral("pavucontrol")},
         Command{at(QStringLiteral("pavucontrol")), {QStringLiteral("--tab=4")}}},
        {"pavucontrol, meeting audio",
         AudioSource::meeting,
         QString(),
         {QStringLiteral("pavucontrol")},
         Command{at(QStringLiteral("pavucontrol")), {QStringLiteral("--tab=3")}}},
        {"nothing installed", AudioSource::me, QStringLiteral("GNOME"), {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto found =
            DesktopPermissions::soundSettings(c.source, c.desktop, [&](const QString &program) {
                // An empty string stands for a program that was not found.
                return c.installed.contains(program) ? at(program) : QString();
            });
        EXPECT_EQ(found, c.expected);
    }
}

// Where no sound settings program is installed, opening the settings gives the one line the window
// shows, naming what to install.
TEST(DesktopPermissionsTest, WithoutASoundSettingsProgramOpeningSaysWhatToInstall)
{
    // Declared before the settings so that it is destroyed after them, and the folder still exists
    // if they write on destruction.
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), daloro::SettingsFileFormat::format());
    DesktopPermissions permissions(settings, std::make_shared<FakeClock>(),
                                   std::make_shared<OwnPlaybackClients>());
    const QByteArray path = qgetenv("PATH");
    // An empty folder as the only place to look for programs.
    qputenv("PATH", dir.path().toLocal8Bit());
    const std::optional<QString> said = permissions.openSettings(AudioSource::meeting);
    // PATH is restored before the first assertion, because a failing ASSERT_TRUE leaves the test
    // at once and later tests in this process would inherit the empty search path.
    qputenv("PATH", path);
    ASSERT_TRUE(said);
    EXPECT_TRUE(said->contains(QStringLiteral("pavucontrol"))) << said->toStdString();
    EXPECT_FALSE(said->contains(u'\n'));
}

} // namespace
} // namespace daloro
