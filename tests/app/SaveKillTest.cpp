#include "core/SafeFile.h"
#include "support/TempHome.h"
#include "transcript/MeetingArchive.h"
#include "voice/VoiceProfileStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

#include <random>

#include <csignal>

using namespace daloro;
using namespace std::chrono_literals;

namespace {

// The entries of `folder` named as temporary files of a save.
QStringList leftovers(const QString &folder)
{
    QStringList found;
    for (const QString &entry : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (SafeFile::isLeftover(entry))
            found.append(entry);
    return found;
}

} // namespace

// Saves of a meeting and of the saved voices killed at random moments, as a crash or a kill -9
// would end them: the next load of the archive and of the voice store leaves no copy of either
// file behind, whatever moment each kill hit. Bounded in kills and in time.
TEST(SaveKillTest, KillsDuringSavesLeaveNoCopyAfterTheNextLoad)
{
    test::TempHome home;
    const QString account = home.filePath(QStringLiteral("account"));
    const QString meetings = QDir(account).filePath(QString(MeetingArchive::kFolderName));
    ASSERT_TRUE(SafeFile::makePrivateFolder(meetings).ok());
    const QString targets[] = {
        QDir(meetings).filePath(SavedMeeting::fileName(QUuid::createUuid())),
        QDir(account).filePath(QLatin1String(VoiceProfileStore::kFileName)),
    };
    std::mt19937 random(25);
    // How many saves go through before the kill, which then lands wherever the next one is.
    std::uniform_int_distribution<int> savesBeforeKill(1, 4);
    const QDeadlineTimer budget(30s);
    int kills = 0;
    for (int round = 0; round < 40 && !budget.hasExpired(); ++round) {
        QProcess writer;
        writer.start(QStringLiteral(DALORO_SAFE_WRITE_LOOP), {targets[round % 2], QStringLiteral("1048576")});
        ASSERT_TRUE(writer.waitForStarted(10000));
        // Under way: saves went through, the next one has begun.
        const int saves = savesBeforeKill(random);
        for (int seen = 0; seen < saves;) {
            ASSERT_TRUE(writer.canReadLine() || writer.waitForReadyRead(10000))
                << writer.readAllStandardError().toStdString();
            while (seen < saves && writer.canReadLine()) {
                writer.readLine();
                ++seen;
            }
        }
        ::kill(pid_t(writer.processId()), SIGKILL);
        ASSERT_TRUE(writer.waitForFinished(10000));
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
        ++kills;
    }
    EXPECT_GE(kills, 10);

    MeetingArchive archive(account);
    VoiceProfileStore voices(QStringLiteral("daloro-test"), std::make_shared<SystemClock>());
    voices.use(targets[1]);
    // The load writes the archive's index off the main thread, through a temporary file of its own.
    archive.waitForIndexWrites();
    EXPECT_EQ(leftovers(meetings), QStringList());
    EXPECT_EQ(leftovers(account), QStringList());
}
