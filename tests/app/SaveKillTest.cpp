#include "core/SafeFile.h"
#include "support/TempHome.h"
#include "transcript/MeetingArchive.h"
#include "voice/VoiceProfileStore.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTime>
#include <QTimeZone>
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

// Delete All of an archive in a program killed as soon as the deletion returned (a crash right
// after the click): the next start lists none of the meetings and leaves none of their files,
// whether the writer had begun deleting them or not (held: it had not).
TEST(SaveKillTest, ADeleteAllKilledOnceItReturnedStaysDeleted)
{
    for (const char *writer : {"hold", "run"}) {
        SCOPED_TRACE(writer);
        test::TempHome home;
        const QString account = home.filePath(QStringLiteral("account"));
        const QString meetings = QDir(account).filePath(QString(MeetingArchive::kFolderName));
        constexpr int kMeetings = 100;
        {
            MeetingArchive archive(account);
            const QDateTime start(QDate(2026, 10, 1), QTime(9, 0), QTimeZone::utc());
            for (int i = 0; i < kMeetings; ++i) {
                SavedMeeting meeting;
                meeting.id = QUuid::createUuid();
                meeting.start = meeting.end = start.addSecs(i * 3600);
                meeting.lines = {{meeting.start, AudioSource::meeting, QStringLiteral("Speaker 1"),
                                  QStringLiteral("line %1").arg(i), QString(), std::nullopt, false, false,
                                  std::nullopt}};
                archive.save(meeting);
            }
        }
        QProcess deleter;
        deleter.start(QStringLiteral(DALORO_ARCHIVE_DELETE_ALL), {account, QString::fromLatin1(writer)});
        ASSERT_TRUE(deleter.waitForStarted(10000));
        QStringList said;
        while (!said.contains(QStringLiteral("removed"))) {
            ASSERT_TRUE(deleter.canReadLine() || deleter.waitForReadyRead(10000))
                << deleter.readAllStandardError().toStdString();
            while (deleter.canReadLine())
                said.append(QString::fromUtf8(deleter.readLine()).trimmed());
        }
        ::kill(pid_t(deleter.processId()), SIGKILL);
        ASSERT_TRUE(deleter.waitForFinished(10000));
        EXPECT_EQ(said.constFirst(), QStringLiteral("listed %1").arg(kMeetings));

        const MeetingArchive next(account);
        EXPECT_TRUE(next.meetings().isEmpty());
        EXPECT_EQ(QDir(meetings).entryList({QStringLiteral("*.json")}, QDir::Files), QStringList());
    }
}
