#include "transcript/MeetingArchive.h"
#include "transcript/MeetingIndex.h"

#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include "OctoberTimes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

using namespace daloro;

namespace {

const QUuid kId = QUuid::fromString(QStringLiteral("6f1c2a9e-0b3d-4c5e-8f7a-1d2e3f4a5b6c"));

// A meeting with every optional part, text that needs escaping, and two lines.
SavedMeeting fixtureMeeting()
{
    SavedMeeting m;
    m.id = kId;
    m.title = QStringLiteral("Weekly \"sync\"");
    m.start = octoberUtc(6, 9, 0, 0);
    m.end = octoberUtc(6, 9, 42, 5);
    m.sourceLanguage = MeetingLanguage::japanese;
    m.targetLanguage = MeetingLanguage::english;
    m.lines = {
        {octoberUtc(6, 9, 0, 12), AudioSource::meeting, QStringLiteral("Ana?"),
         QStringLiteral("明日までにお願いします"), QStringLiteral("Please, by tomorrow"),
         QStringLiteral("polite\nrequest"), true, true, true},
        {octoberUtc(6, 9, 1, 3), AudioSource::me, QStringLiteral("Me"), QStringLiteral("はい"), QString(),
         std::nullopt, false, false, std::nullopt},
    };
    MeetingSummary summary;
    summary.summary = QStringLiteral("Deadline agreed.");
    summary.actionItems =
        QList<MeetingSummary::ActionItem>{{QStringLiteral("Me"), QStringLiteral("Send it"), 0, true}};
    summary.createdAt = octoberUtc(6, 9, 43, 0);
    m.summary = summary;
    return m;
}

const char kFixtureFile[] =
    R"({"id":"6F1C2A9E-0B3D-4C5E-8F7A-1D2E3F4A5B6C","title":"Weekly \"sync\"","start":"2026-10-06T09:00:00Z",)"
    R"("end":"2026-10-06T09:42:05Z","sourceLanguage":"ja","targetLanguage":"en","lines":[)"
    R"({"timestamp":"2026-10-06T09:00:12Z","source":"meeting","speaker":"Ana?",)"
    "\"original\":"
    "\"\xE6\x98\x8E\xE6\x97\xA5\xE3\x81\xBE\xE3\x81\xA7\xE3\x81\xAB\xE3\x81\x8A\xE9\xA1\x98\xE3\x81"
    "\x84\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\","
    R"("translation":"Please, by tomorrow","note":"polite\nrequest","toUser":true,"mentionsUser":true,)"
    R"("bookmarked":true},)"
    R"({"timestamp":"2026-10-06T09:01:03Z","source":"me","speaker":"Me",)"
    "\"original\":\"\xE3\x81\xAF\xE3\x81\x84\","
    R"("translation":"","toUser":false,"mentionsUser":false}],)"
    R"("summary":{"summary":"Deadline agreed.","keyPoints":[],"decisions":[],"forYou":[],)"
    R"("actionItems":[{"owner":"Me","text":"Send it","line":0,"done":true}],"createdAt":"2026-10-06T09:43:00Z"}})";

SavedMeeting meetingAt(const QDateTime &start, const QString &original = QStringLiteral("hi"))
{
    SavedMeeting m;
    m.id = QUuid::createUuid();
    m.start = start;
    m.end = start;
    m.lines = {{start, AudioSource::meeting, QStringLiteral("Speaker 1"), original, QString(), std::nullopt,
                false, false, std::nullopt}};
    return m;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The permission bits of a file or folder, as in `ls -l`.
unsigned mode(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0xffff;
    return st.st_mode & 07777;
}

// Every listed meeting loaded whole, in list order; a listed meeting that does not load, or whose
// header does not describe it, fails the test.
QList<SavedMeeting> loadAll(MeetingArchive &archive)
{
    QList<SavedMeeting> all;
    for (const MeetingHeader &header : QList<MeetingHeader>(archive.meetings())) {
        const auto meeting = archive.loadMeeting(header.id);
        EXPECT_TRUE(meeting) << header.id.toString().toStdString();
        if (!meeting)
            continue;
        EXPECT_EQ(header, MeetingHeader::of(*meeting));
        all.append(*meeting);
    }
    return all;
}

QString meetingsDir(const test::TempHome &home)
{
    return home.filePath(QStringLiteral("account/Meetings"));
}

} // namespace

TEST(MeetingArchiveFiles, FixtureMeetingIsWrittenByteExactAndReadBack)
{
    test::TempHome home;
    const QString account = home.filePath(QStringLiteral("account"));
    MeetingArchive archive(account);
    EXPECT_EQ(archive.directory(), meetingsDir(home));
    EXPECT_TRUE(archive.meetings().isEmpty());

    archive.save(fixtureMeeting());
    const QString path = meetingsDir(home) + QStringLiteral("/6F1C2A9E-0B3D-4C5E-8F7A-1D2E3F4A5B6C.json");
    EXPECT_EQ(readFile(path).toStdString(), std::string(kFixtureFile));
    EXPECT_EQ(mode(path), 0600u);
    for (const QString &folder : {account, meetingsDir(home)})
        EXPECT_EQ(mode(folder), 0700u);

    MeetingArchive reread(account);
    EXPECT_EQ(loadAll(reread), QList<SavedMeeting>{fixtureMeeting()});

    // Rewriting an existing file keeps it private and replaces it whole.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    SavedMeeting renamed = fixtureMeeting();
    renamed.title.reset();
    renamed.summary.reset();
    renamed.lines[0].note.reset();
    renamed.lines[0].bookmarked = false;
    archive.save(renamed);
    EXPECT_EQ(mode(path), 0600u);
    const QByteArray bytes = readFile(path);
    for (const char *absent : {"\"title\"", "\"summary\"", "\"note\""})
        EXPECT_FALSE(bytes.contains(absent)) << absent;
    EXPECT_TRUE(bytes.contains("\"bookmarked\":false}"));
    EXPECT_TRUE(bytes.endsWith("\"mentionsUser\":false}]}"));
    EXPECT_EQ(SavedMeeting::fromJson(bytes), renamed);
}

TEST(MeetingArchiveFiles, FractionsOfASecondDoNotSurviveTheFile)
{
    SavedMeeting m = fixtureMeeting();
    m.start = octoberUtc(6, 9, 0, 0, 500);
    const auto back = SavedMeeting::fromJson(m.toJson());
    ASSERT_TRUE(back);
    EXPECT_NE(*back, m);
    EXPECT_EQ(back->start, octoberUtc(6, 9, 0, 0));
}

TEST(MeetingArchiveFiles, UnreadableFilesAreSkippedAndLeftAlone)
{
    test::TempHome home;
    const QString dir = meetingsDir(home);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QByteArray good(kFixtureFile);
    auto replaced = [&](const char *from, const char *to) {
        QByteArray b = good;
        EXPECT_TRUE(b.contains(from)) << from;
        return b.replace(from, to);
    };
    const std::pair<const char *, QByteArray> bad[] = {
        {"truncated", good.left(good.size() / 2)},
        {"not json", QByteArray("\x00\x01 not json", 11)},
        {"array", QByteArray("[]")},
        {"empty", QByteArray()},
        {"line without toUser", replaced(R"("toUser":false,)", "")},
        {"line without mentionsUser", replaced(R"(,"mentionsUser":true)", "")},
        {"unknown language", replaced(R"("sourceLanguage":"ja")", R"("sourceLanguage":"JA")")},
        {"unknown source", replaced(R"("source":"me")", R"("source":"Me")")},
        {"fractional date", replaced("09:00:12Z", "09:00:12.000Z")},
        {"offset date", replaced(R"("end":"2026-10-06T09:42:05Z")", R"("end":"2026-10-06T09:42:05+00:00")")},
        // A damaged summary alone no longer makes a file unreadable (see the next case).
        {"mistyped bookmark", replaced(R"("bookmarked":true)", R"("bookmarked":"true")")},
        {"mistyped id", replaced(R"("id":"6F1C2A9E-0B3D-4C5E-8F7A-1D2E3F4A5B6C")", R"("id":"6F1C2A9E")")},
        {"no lines", replaced(R"("lines":[)", R"("lines2":[)")},
    };
    for (const auto &[name, bytes] : bad)
        writeFile(dir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".json"), bytes);
    writeFile(dir + QStringLiteral("/UPPER.JSON"), good);
    writeFile(dir + QStringLiteral("/good.json.bak"), good);
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/folder.json")));
    // Optional members absent or null still load.
    writeFile(dir + QLatin1Char('/') + SavedMeeting::fileName(kId),
              replaced(R"("title":"Weekly \"sync\"",)", R"("title":null,)"));

    MeetingArchive archive(home.filePath(QStringLiteral("account")));
    SavedMeeting expected = fixtureMeeting();
    expected.title.reset();
    EXPECT_EQ(loadAll(archive), QList<SavedMeeting>{expected});

    // Nothing was changed or removed: not by the load, not by a later save of another meeting.
    archive.save(meetingAt(octoberUtc(7, 9, 0, 0)));
    for (const auto &[name, bytes] : bad)
        EXPECT_EQ(readFile(dir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".json")),
                  bytes)
            << name;
    EXPECT_EQ(readFile(dir + QStringLiteral("/UPPER.JSON")), good);
}

// One damaged summary must not hide its meeting: the file loads with every line and without a
// summary (logged); later saves write the summary back exactly as it was written, until a new
// summary replaces it.
TEST(MeetingArchiveFiles, ADamagedSummaryLeavesItsMeetingReadableAndIsKeptAsWritten)
{
    test::TempHome home;
    const QString dir = meetingsDir(home);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + QLatin1Char('/') + SavedMeeting::fileName(kId);
    const QByteArray fixture(kFixtureFile);
    const qsizetype summaryAt = fixture.indexOf(R"("summary":{)");
    ASSERT_GT(summaryAt, 0);
    // Spacing, key order and number forms that a reader and writer of JSON would not keep.
    const char *const damaged[] = {
        R"({"summary":"Deadline agreed.", "decisions":[],"forYou":[]})",
        R"({ "keyPoints":[1,2.50], "summary":"x","decisions":[],"forYou":[] })",
        R"("just \"text\", and }")",
        R"([{"a":"}]"},1e3])",
    };
    for (const char *summaryText : damaged) {
        SCOPED_TRACE(summaryText);
        const QByteArray tail = QByteArray(R"("summary":)") + summaryText + '}';
        writeFile(path, fixture.left(summaryAt) + tail);

        test::LogCapture log;
        MeetingArchive archive(home.filePath(QStringLiteral("account")));
        ASSERT_EQ(archive.meetings().size(), 1);
        EXPECT_FALSE(archive.meetings().at(0).hasSummary);
        const auto whole = archive.loadMeeting(kId);
        ASSERT_TRUE(whole);
        const SavedMeeting loaded = *whole;
        EXPECT_EQ(loaded.lines, fixtureMeeting().lines);
        EXPECT_EQ(loaded.title, fixtureMeeting().title);
        EXPECT_FALSE(loaded.summary);
        EXPECT_TRUE(log.contains(QStringLiteral("its summary cannot be read")));

        SavedMeeting renamed = loaded;
        renamed.title = QStringLiteral("Renamed");
        archive.save(renamed);
        const QByteArray written = readFile(path);
        EXPECT_TRUE(written.contains(R"("title":"Renamed")"));
        EXPECT_TRUE(written.endsWith(tail)) << written.toStdString();

        SavedMeeting summarised = renamed;
        summarised.summary = fixtureMeeting().summary;
        archive.save(summarised);
        EXPECT_TRUE(readFile(path).endsWith(fixture.mid(summaryAt)));
        MeetingArchive reloaded(home.filePath(QStringLiteral("account")));
        ASSERT_EQ(reloaded.meetings().size(), 1);
        EXPECT_TRUE(reloaded.meetings().at(0).hasSummary);
        const auto again = reloaded.loadMeeting(kId);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->summary, fixtureMeeting().summary);
        EXPECT_FALSE(again->unreadableSummary);
    }
}

// A pipe (or a device) named like a meeting file is not a meeting: reading one could wait for ever
// or without end on the main thread. Here a writer would hand the pipe a readable meeting.
TEST(MeetingArchiveFiles, OnlyRegularFilesAreRead)
{
    test::TempHome home;
    const QString dir = meetingsDir(home);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QByteArray pipe = QFile::encodeName(dir + QStringLiteral("/pipe.json"));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    std::thread writer([&pipe] {
        const int fd = ::open(pipe.constData(), O_WRONLY); // waits for a reader
        if (fd < 0)
            return;
        [[maybe_unused]] const ssize_t written = ::write(fd, kFixtureFile, sizeof kFixtureFile - 1);
        ::close(fd);
    });

    MeetingArchive archive(home.filePath(QStringLiteral("account")));
    EXPECT_TRUE(archive.meetings().isEmpty());

    // Release the writer when the archive left the pipe alone.
    const int reader = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (reader >= 0)
        ::close(reader);
}

TEST(MeetingArchiveList, SavingNotifiesOnceAndAnUnchangedSaveNotAtAll)
{
    test::TempHome home;
    MeetingArchive archive(home.filePath(QStringLiteral("account")));
    QSignalSpy changed(&archive, &MeetingArchive::meetingsChanged);
    const SavedMeeting m = fixtureMeeting();
    archive.save(m);
    EXPECT_EQ(changed.count(), 1);

    // The second save neither notifies nor writes: a removed file stays removed.
    const QString path = meetingsDir(home) + QLatin1Char('/') + SavedMeeting::fileName(m.id);
    ASSERT_TRUE(QFile::remove(path));
    archive.save(m);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(QFile::exists(path));

    // Any change, such as ticking off an action item, replaces in place and writes.
    SavedMeeting ticked = m;
    (*ticked.summary->actionItems)[0].done.reset();
    archive.save(ticked);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(loadAll(archive), QList<SavedMeeting>{ticked});
    EXPECT_TRUE(QFile::exists(path));
}

// Each save is one notice, and what a listener reads then is final: the list already in order
// (a newcomer that starts between two others is not first), the file on disk the new copy. The
// live meeting's saves and those into memory only notify once too.
TEST(MeetingArchiveList, ASaveNotifiesOnceWhenItsListAndFileAreFinal)
{
    test::TempHome home;
    MeetingArchive inFolder(home.filePath(QStringLiteral("account")));
    MeetingArchive inMemory;
    for (MeetingArchive *archive : {&inFolder, &inMemory}) {
        SCOPED_TRACE(archive->directory() ? "folder" : "memory");
        for (const int day : {1, 3})
            archive->save(meetingAt(octoberUtc(day, 9, 0, 0)));
        struct Seen
        {
            QList<MeetingHeader> list;
            QByteArray file;
        };
        QList<Seen> seen;
        const SavedMeeting between = meetingAt(octoberUtc(2, 9, 0, 0), QStringLiteral("between"));
        QObject::connect(archive, &MeetingArchive::meetingsChanged, archive, [&] {
            Seen now{archive->meetings(), {}};
            if (archive->directory())
                now.file =
                    readFile(*archive->directory() + QLatin1Char('/') + SavedMeeting::fileName(between.id));
            seen.append(now);
        });

        const auto sorted = [](const QList<MeetingHeader> &list) {
            return std::is_sorted(
                list.cbegin(), list.cend(),
                [](const MeetingHeader &a, const MeetingHeader &b) { return a.start > b.start; });
        };
        archive->save(between);
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen[0].list.size(), 3);
        EXPECT_TRUE(sorted(seen[0].list));
        EXPECT_EQ(seen[0].list.at(1).id, between.id);
        if (archive->directory()) {
            EXPECT_EQ(seen[0].file, between.toJson());
        }

        // The live meeting's autosaves: one notice per change, none for an unchanged copy. In a
        // folder the notice comes once the live writer is done.
        SavedMeeting live = meetingAt(octoberUtc(4, 9, 0, 0), QStringLiteral("live"));
        archive->saveLive(live);
        archive->waitForWrites();
        archive->saveLive(live);
        archive->waitForWrites();
        live.title = QStringLiteral("live, renamed");
        archive->saveLive(live);
        archive->waitForWrites();
        EXPECT_EQ(seen.size(), 3);
        EXPECT_TRUE(sorted(seen.constLast().list));
        EXPECT_EQ(seen.constLast().list.constFirst(), MeetingHeader::of(live));
    }
}

// The live meeting's autosaves are written on the live writer's thread: the list changes at once,
// the notice comes once the file holds the last snapshot (saves that met a write under way share
// it), through the event loop or a wait.
TEST(MeetingArchiveLive, TheNoticeComesWhenTheFileHoldsTheLastSnapshot)
{
    test::TempHome home;
    MeetingArchive archive(home.filePath(QStringLiteral("account")));
    SavedMeeting live = meetingAt(octoberUtc(4, 9, 0, 0), QStringLiteral("line 0"));
    const QString path = meetingsDir(home) + QLatin1Char('/') + SavedMeeting::fileName(live.id);
    QList<QByteArray> seen;
    QObject::connect(&archive, &MeetingArchive::meetingsChanged, &archive,
                     [&] { seen.append(readFile(path)); });

    for (int line = 1; line <= 20; ++line) {
        live.lines.append(live.lines.constLast());
        live.lines.last().original = QStringLiteral("line %1").arg(line);
        archive.saveLive(live);
        ASSERT_EQ(archive.meetings().constFirst(), MeetingHeader::of(live));
    }
    archive.waitForWrites();
    EXPECT_EQ(seen, QList<QByteArray>{live.toJson()});
    EXPECT_EQ(archive.loadMeeting(live.id), live);

    // Without a wait, the event loop brings the notice; the results a wait took are not told twice.
    live.title = QStringLiteral("Standup");
    archive.saveLive(live);
    QSignalSpy changed(&archive, &MeetingArchive::meetingsChanged);
    ASSERT_TRUE(changed.wait(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (QList<QByteArray>{seen.constFirst(), live.toJson()}));
}

// Whatever follows an autosave at once never finds an older snapshot landing after it: a save of the
// same meeting, a delete, a change of account and the archive's end (the program's quit).
TEST(MeetingArchiveLive, NoOlderSnapshotLandsAfterWhatFollows)
{
    struct Step
    {
        const char *what;
        std::function<void(std::unique_ptr<MeetingArchive> &, SavedMeeting &)> next;
        // What the file holds then; none: no file.
        std::function<std::optional<QByteArray>(const SavedMeeting &)> file;
    } steps[] = {
        {"a rename through update",
         [](auto &archive, SavedMeeting &live) {
             ASSERT_TRUE(
                 archive->update(live.id, [](SavedMeeting &m) { m.title = QStringLiteral("Renamed"); }));
             live.title = QStringLiteral("Renamed");
         },
         [](const SavedMeeting &live) { return std::optional(live.toJson()); }},
        {"a delete", [](auto &archive, SavedMeeting &live) { archive->remove(live.id); },
         [](const SavedMeeting &) { return std::optional<QByteArray>(); }},
        {"another account", [](auto &archive, SavedMeeting &) { archive->setAccountFolder(std::nullopt); },
         [](const SavedMeeting &live) { return std::optional(live.toJson()); }},
        {"the archive's end", [](auto &archive, SavedMeeting &) { archive.reset(); },
         [](const SavedMeeting &live) { return std::optional(live.toJson()); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        test::TempHome home;
        const QString account = home.filePath(QStringLiteral("account"));
        auto archive = std::make_unique<MeetingArchive>(account);
        SavedMeeting live = meetingAt(octoberUtc(4, 9, 0, 0), QStringLiteral("first"));
        for (int line = 0; line < 200; ++line)
            live.lines.append(live.lines.constLast());
        archive->saveLive(live);
        live.lines.last().original = QStringLiteral("second");
        archive->saveLive(live);
        step.next(archive, live);
        // Whatever the writer still has to do lands now.
        if (archive)
            archive->waitForWrites();
        const QString path = meetingsDir(home) + QLatin1Char('/') + SavedMeeting::fileName(live.id);
        const auto expected = step.file(live);
        EXPECT_EQ(QFile::exists(path), expected.has_value());
        if (expected) {
            EXPECT_EQ(readFile(path), *expected);
        }
        // And the folder read afresh agrees.
        const MeetingArchive reread(account);
        EXPECT_EQ(reread.header(live.id).has_value(), expected.has_value());
    }
}

TEST(MeetingArchiveList, NewestFirstAndNewcomersBeforeEqualStarts)
{
    MeetingArchive archive; // memory only
    const SavedMeeting older = meetingAt(octoberUtc(1, 9, 0, 0));
    const SavedMeeting newer = meetingAt(octoberUtc(3, 9, 0, 0));
    const SavedMeeting same1 = meetingAt(octoberUtc(2, 9, 0, 0), QStringLiteral("first"));
    const SavedMeeting same2 = meetingAt(octoberUtc(2, 9, 0, 0), QStringLiteral("second"));
    for (const SavedMeeting &m : {older, same1, newer, same2})
        archive.save(m);
    EXPECT_EQ(loadAll(archive), (QList<SavedMeeting>{newer, same2, same1, older}));

    // Replacing keeps the place among equal starts.
    SavedMeeting renamed = same1;
    renamed.title = QStringLiteral("t");
    archive.save(renamed);
    EXPECT_EQ(loadAll(archive), (QList<SavedMeeting>{newer, same2, renamed, older}));

    QSignalSpy changed(&archive, &MeetingArchive::meetingsChanged);
    archive.remove(renamed.id);
    archive.remove(QUuid::createUuid());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(loadAll(archive), (QList<SavedMeeting>{newer, same2, older}));
    EXPECT_FALSE(archive.directory());
}

// A listener told of a change reads the new copy, in a folder or without one (a page that
// reloads its meeting on the notice would otherwise show the old title).
TEST(MeetingArchiveList, ListenersLoadTheCopyTheyWereToldOf)
{
    test::TempHome home;
    MeetingArchive inFolder(home.filePath(QStringLiteral("account")));
    MeetingArchive inMemory;
    for (MeetingArchive *archive : {&inFolder, &inMemory}) {
        const SavedMeeting first = meetingAt(octoberUtc(1, 9, 0, 0), QStringLiteral("before"));
        archive->save(first);
        QList<std::optional<QString>> seen;
        QObject::connect(archive, &MeetingArchive::meetingsChanged, archive,
                         [&] { seen.append(archive->loadMeeting(first.id)->title); });
        archive->update(first.id, [](SavedMeeting &m) { m.title = QStringLiteral("after"); });
        ASSERT_FALSE(seen.isEmpty());
        for (const auto &title : seen)
            EXPECT_EQ(title, QStringLiteral("after"));
    }
}

// Delete All: every meeting and its file goes, and the list notifies once.
TEST(MeetingArchiveList, ManyMeetingsAreRemovedWithOneNotice)
{
    test::TempHome home;
    MeetingArchive archive(home.filePath(QStringLiteral("account")));
    QList<QUuid> ids;
    for (int day = 1; day <= 5; ++day) {
        const SavedMeeting m = meetingAt(octoberUtc(day, 9, 0, 0));
        archive.save(m);
        ids.append(m.id);
    }
    const SavedMeeting kept = meetingAt(octoberUtc(9, 9, 0, 0));
    archive.save(kept);
    QSignalSpy changed(&archive, &MeetingArchive::meetingsChanged);
    archive.remove(ids);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(loadAll(archive), QList<SavedMeeting>{kept});
    archive.waitForWrites(); // the files go on the archive's writer, without another notice
    EXPECT_EQ(changed.count(), 1);
    for (const QUuid &id : std::as_const(ids))
        EXPECT_FALSE(QFile::exists(meetingsDir(home) + QLatin1Char('/') + SavedMeeting::fileName(id)));
    archive.load();
    EXPECT_EQ(loadAll(archive), QList<SavedMeeting>{kept});
}

TEST(MeetingArchiveList, LoadReplacesTheListOnlyWhenItCanReadTheFolder)
{
    test::TempHome home;
    MeetingArchive archive;
    archive.save(fixtureMeeting()); // in memory
    QSignalSpy changed(&archive, &MeetingArchive::meetingsChanged);
    QSignalSpy folder(&archive, &MeetingArchive::directoryChanged);

    archive.setAccountFolder(home.filePath(QStringLiteral("account")));
    archive.setAccountFolder(home.filePath(QStringLiteral("account")));
    EXPECT_EQ(folder.count(), 1);
    archive.load(); // the folder does not exist yet
    EXPECT_EQ(archive.meetings().size(), 1);
    EXPECT_FALSE(QFile::exists(meetingsDir(home)));

    ASSERT_TRUE(QDir().mkpath(meetingsDir(home)));
    archive.load(); // an empty folder: the list is replaced by nothing
    EXPECT_TRUE(archive.meetings().isEmpty());
    archive.load();
    EXPECT_EQ(changed.count(), 1);
}

TEST(MeetingArchiveList, PurgeDeletesOnlyMeetingsOlderThanTheCutoff)
{
    test::TempHome home;
    MeetingArchive archive(home.filePath(QStringLiteral("account")));
    const QDateTime now = octoberUtc(20, 12, 0, 0);
    const SavedMeeting exactly = meetingAt(now.addSecs(-7 * 86400));
    const SavedMeeting older = meetingAt(now.addSecs(-7 * 86400 - 1));
    const SavedMeeting recent = meetingAt(now.addSecs(-60));
    for (const SavedMeeting &m : {exactly, older, recent})
        archive.save(m);

    archive.purge(0, now);
    archive.purge(-3, now);
    EXPECT_EQ(archive.meetings().size(), 3);

    archive.purge(7, now);
    EXPECT_EQ(loadAll(archive), (QList<SavedMeeting>{recent, exactly}));
    archive.waitForWrites();
    EXPECT_FALSE(QFile::exists(meetingsDir(home) + QLatin1Char('/') + SavedMeeting::fileName(older.id)));
    EXPECT_TRUE(QFile::exists(meetingsDir(home) + QLatin1Char('/') + SavedMeeting::fileName(exactly.id)));
}

// The folder refuses writes (a regular file stands where it should be; permission bits would not
// stop a test running as root), then accepts them again.
TEST(MeetingArchiveFiles, FailedWritesAreRetriedAtTheNextSave)
{
    test::TempHome home;
    const QString account = home.filePath(QStringLiteral("account"));
    MeetingArchive archive(account);
    ASSERT_TRUE(QDir().mkpath(account));
    writeFile(meetingsDir(home), "in the way");

    const SavedMeeting live = fixtureMeeting();
    const SavedMeeting renamedOld = meetingAt(octoberUtc(1, 9, 0, 0));
    const SavedMeeting deletedLater = meetingAt(octoberUtc(2, 9, 0, 0));
    archive.save(live);
    archive.save(renamedOld);
    archive.save(deletedLater);
    EXPECT_EQ(archive.meetings().size(), 3); // the list keeps them
    archive.save(live);                      // unchanged, still failing
    archive.remove(deletedLater.id);

    ASSERT_TRUE(QFile::remove(meetingsDir(home)));
    archive.save(live); // unchanged, but its last write failed: written now, with the other one
    const QString dir = meetingsDir(home) + QLatin1Char('/');
    EXPECT_EQ(readFile(dir + SavedMeeting::fileName(live.id)), live.toJson());
    EXPECT_EQ(readFile(dir + SavedMeeting::fileName(renamedOld.id)), renamedOld.toJson());
    EXPECT_FALSE(QFile::exists(dir + SavedMeeting::fileName(deletedLater.id)));

    // Once written, an unchanged save is a comparison again.
    ASSERT_TRUE(QFile::remove(dir + SavedMeeting::fileName(live.id)));
    archive.save(live);
    EXPECT_FALSE(QFile::exists(dir + SavedMeeting::fileName(live.id)));
}

TEST(MeetingArchiveFiles, FailedWritesAreNotRetriedIntoAnotherAccount)
{
    test::TempHome home;
    MeetingArchive archive(home.filePath(QStringLiteral("a")));
    writeFile(home.filePath(QStringLiteral("a")), "not a folder");
    const SavedMeeting lost = meetingAt(octoberUtc(1, 9, 0, 0));
    archive.save(lost);

    archive.setAccountFolder(home.filePath(QStringLiteral("b")));
    archive.save(meetingAt(octoberUtc(2, 9, 0, 0)));
    EXPECT_FALSE(
        QFile::exists(home.filePath(QStringLiteral("b/Meetings/")) + SavedMeeting::fileName(lost.id)));
    EXPECT_EQ(QDir(home.filePath(QStringLiteral("b/Meetings"))).entryList(QDir::Files).size(), 1);
}

TEST(SavedMeetingViews, PreviewAndRebuiltLines)
{
    SavedMeeting m = fixtureMeeting();
    EXPECT_EQ(m.preview(), QStringLiteral("Please, by tomorrow"));
    m.lines[0].translation.clear();
    m.lines.append(m.lines[0]);
    m.lines.last().translation = QStringLiteral("third");
    EXPECT_EQ(m.preview(), QStringLiteral("third"));
    m.lines.removeLast();
    EXPECT_EQ(m.preview(), QStringLiteral("明日までにお願いします"));
    m.lines[0].original.clear();
    EXPECT_EQ(m.preview(), QString());
    EXPECT_EQ(SavedMeeting{}.preview(), QString());

    const SavedMeeting f = fixtureMeeting();
    const SavedMeeting::Rebuilt rebuilt = f.segments();
    ASSERT_EQ(rebuilt.segments.size(), 2);
    const Segment &first = rebuilt.segments.at(0);
    EXPECT_FALSE(first.speaker);
    EXPECT_EQ(first.run, 0);
    EXPECT_EQ(first.refinedTranslation, QStringLiteral("Please, by tomorrow"));
    EXPECT_FALSE(first.draftTranslation);
    EXPECT_EQ(first.status, SegmentStatus::refined());
    EXPECT_EQ(first.note, QStringLiteral("polite\nrequest"));
    EXPECT_TRUE(first.toUser && first.mentionsUser && first.bookmarked);
    EXPECT_FALSE(rebuilt.segments.at(1).bookmarked);
    EXPECT_EQ(rebuilt.speakerName(first), QStringLiteral("Ana?"));

    // Another call makes other ids: its segments are strangers to this lookup.
    const SavedMeeting::Rebuilt again = f.segments();
    EXPECT_NE(again.segments.at(0).id, first.id);
    EXPECT_EQ(rebuilt.speakerName(again.segments.at(0)), QStringLiteral("Meeting"));
    EXPECT_EQ(rebuilt.speakerName(again.segments.at(1)), QStringLiteral("Me"));
}

// A full disk (here a file size limit) while saving: small meetings, which a buffered writer would
// report as written, and large ones, new and rewritten. The old file stays whole, the failure is
// logged, and the meeting is written at the next save once there is room.
TEST(MeetingArchiveFiles, AFullDiskKeepsTheOldFileAndTheMeetingIsWrittenLater)
{
    SavedMeeting large = meetingAt(octoberUtc(3, 9, 0, 0), QString(40000, u'w'));
    const struct
    {
        const char *name;
        SavedMeeting meeting;
        bool rewrite;
    } cases[] = {
        {"small new", fixtureMeeting(), false},
        {"large new", large, false},
        {"small rewrite", fixtureMeeting(), true},
        {"large rewrite", large, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        MeetingArchive archive(home.filePath(QStringLiteral("account")));
        const QString path = meetingsDir(home) + QLatin1Char('/') + SavedMeeting::fileName(c.meeting.id);
        SavedMeeting old = c.meeting;
        old.title = QStringLiteral("before");
        if (c.rewrite) {
            archive.save(old);
            ASSERT_EQ(readFile(path), old.toJson());
        }
        {
            test::LogCapture log;
            test::FileSizeLimit full(64);
            ASSERT_TRUE(full.active());
            archive.save(c.meeting);
            EXPECT_TRUE(log.contains(QStringLiteral("saving the transcript failed")));
        }
        EXPECT_EQ(readFile(path), c.rewrite ? old.toJson() : QByteArray());
        EXPECT_EQ(MeetingArchive(home.filePath(QStringLiteral("account"))).meetings().size(),
                  c.rewrite ? 1 : 0);

        archive.save(meetingAt(octoberUtc(1, 9, 0, 0))); // any later save retries
        EXPECT_EQ(readFile(path), c.meeting.toJson());
    }
}

// Files a load must skip without reading them whole: one too large, and a sparse one whose size
// alone would exhaust memory. The readable meeting beside them still loads.
TEST(MeetingArchiveFiles, OversizedFilesAreSkippedBeforeReading)
{
    test::TempHome home;
    const QString dir = meetingsDir(home);
    ASSERT_TRUE(QDir().mkpath(dir));
    writeFile(dir + QLatin1Char('/') + SavedMeeting::fileName(kId), kFixtureFile);
    const QString huge = dir + QLatin1Char('/') + SavedMeeting::fileName(QUuid::createUuid());
    writeFile(huge, "");
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), qint64(64) << 30), 0);
    QByteArray tooLarge = "{\"id\":\"";
    tooLarge.append(QByteArray(MeetingArchive::kMaxFileSize, ' '));
    writeFile(dir + QLatin1Char('/') + SavedMeeting::fileName(QUuid::createUuid()), tooLarge);

    MeetingArchive archive(home.filePath(QStringLiteral("account")));
    EXPECT_EQ(loadAll(archive), QList<SavedMeeting>{fixtureMeeting()});
}

// Only "<UPPER-CASE ID>.json" holding that id loads: a copy under another name is no second meeting
// and does not bring a deleted one back.
TEST(MeetingArchiveFiles, OnlyFilesNamedByTheirOwnIdLoad)
{
    test::TempHome home;
    const QString dir = meetingsDir(home) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(dir));
    const QByteArray good(kFixtureFile);
    const SavedMeeting other = meetingAt(octoberUtc(2, 9, 0, 0));
    writeFile(dir + SavedMeeting::fileName(kId), good);
    const QString copies[] = {
        QStringLiteral("copy.json"),
        SavedMeeting::fileName(kId).toLower(),
        SavedMeeting::fileName(kId).replace(QStringLiteral(".json"), QStringLiteral(" (copy).json")),
        SavedMeeting::fileName(other.id), // a name that is an id, but not this meeting's
        QStringLiteral("{") + SavedMeeting::fileName(kId).chopped(5) + QStringLiteral("}.json"),
    };
    for (const QString &name : copies)
        writeFile(dir + name, good);

    MeetingArchive archive(home.filePath(QStringLiteral("account")));
    EXPECT_EQ(loadAll(archive), QList<SavedMeeting>{fixtureMeeting()});
    archive.remove(kId);
    archive.load();
    EXPECT_TRUE(archive.meetings().isEmpty());
}

// Links lead out of the account's folder: a meeting file that is a link is not loaded and not
// written through, a Meetings folder that is a link is not used at all.
TEST(MeetingArchiveFiles, LinksAreNeitherReadNorWrittenThrough)
{
    test::TempHome home;
    const QString account = home.filePath(QStringLiteral("account"));
    const QString outside = home.filePath(QStringLiteral("outside.json"));
    writeFile(outside, kFixtureFile);
    ASSERT_TRUE(QDir().mkpath(meetingsDir(home)));
    const QString linked = meetingsDir(home) + QLatin1Char('/') + SavedMeeting::fileName(kId);
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(linked).constData()), 0);

    MeetingArchive archive(account);
    EXPECT_TRUE(archive.meetings().isEmpty());
    SavedMeeting renamed = fixtureMeeting();
    renamed.title = QStringLiteral("renamed");
    archive.save(renamed);
    EXPECT_EQ(readFile(outside), QByteArray(kFixtureFile));

    // The Meetings folder itself a link to a folder elsewhere.
    const QString account2 = home.filePath(QStringLiteral("account2"));
    const QString elsewhere = home.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(account2));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    writeFile(elsewhere + QLatin1Char('/') + SavedMeeting::fileName(kId), kFixtureFile);
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                        QFile::encodeName(account2 + QStringLiteral("/Meetings")).constData()),
              0);
    MeetingArchive archive2(account2);
    EXPECT_TRUE(archive2.meetings().isEmpty());
    archive2.save(meetingAt(octoberUtc(2, 9, 0, 0)));
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files), QStringList{SavedMeeting::fileName(kId)});
}

TEST(MeetingArchiveFiles, LooseFoldersAreMadePrivate)
{
    test::TempHome home;
    const QString account = home.filePath(QStringLiteral("account"));
    ASSERT_TRUE(QDir().mkpath(meetingsDir(home)));
    for (const QString &folder : {account, meetingsDir(home)})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    MeetingArchive archive(account);
    for (const QString &folder : {account, meetingsDir(home)})
        EXPECT_EQ(mode(folder), 0700u) << folder.toStdString();
}

TEST(MeetingHeaders, AHeaderDescribesItsMeetingWithoutTheLines)
{
    SavedMeeting m = fixtureMeeting();
    m.summary->forYou = {QStringLiteral("Reply to Ana"), QStringLiteral("Send the deck")};
    m.lines.append(m.lines.first());
    m.lines.last().bookmarked = false; // a stored false is no bookmark
    const MeetingHeader h = MeetingHeader::of(m);
    EXPECT_EQ(h.id, kId);
    EXPECT_EQ(h.title, m.title);
    EXPECT_EQ(h.start, m.start);
    EXPECT_EQ(h.end, m.end);
    EXPECT_EQ(h.sourceLanguage, MeetingLanguage::japanese);
    EXPECT_EQ(h.targetLanguage, MeetingLanguage::english);
    EXPECT_EQ(h.preview, QStringLiteral("Please, by tomorrow"));
    EXPECT_EQ(h.lineCount, 3);
    EXPECT_EQ(h.bookmarkCount, 1);
    EXPECT_TRUE(h.hasSummary);
    EXPECT_EQ(h.forYouCount, 2);

    // The badge counts what the summary page lists: the items when the summary has them.
    m.summary->forYouItems = QList<MeetingSummary::Item>{{QStringLiteral("Reply to Ana"), std::nullopt, 0}};
    EXPECT_EQ(MeetingHeader::of(m).forYouCount, 1);
    m.summary->forYouItems = QList<MeetingSummary::Item>{};
    EXPECT_EQ(MeetingHeader::of(m).forYouCount, 0);

    m.summary.reset();
    EXPECT_FALSE(MeetingHeader::of(m).hasSummary);
    EXPECT_EQ(MeetingHeader::of(m).forYouCount, 0);
}

// A meeting that cannot be loaded whole any more (its file removed, damaged, or replaced by another
// meeting's) is not saved from what the list shows: the edit does nothing, and no file is written.
TEST(MeetingArchiveLoader, AnEditOfAMeetingThatNoLongerLoadsChangesNothing)
{
    const struct
    {
        const char *name;
        std::function<void(const QString &path)> spoil;
    } cases[] = {
        {"removed", [](const QString &path) { QFile::remove(path); }},
        {"damaged", [](const QString &path) { writeFile(path, QByteArray(kFixtureFile).chopped(2)); }},
        {"another meeting",
         [](const QString &path) { writeFile(path, meetingAt(octoberUtc(1, 9, 0, 0)).toJson()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const QString account = home.filePath(QStringLiteral("account"));
        const QString path = meetingsDir(home) + QLatin1Char('/') + SavedMeeting::fileName(kId);
        MeetingArchive(account).save(fixtureMeeting());
        MeetingArchive archive(account); // nothing of the meeting in memory
        ASSERT_EQ(archive.meetings().size(), 1);
        c.spoil(path);
        const QByteArray before = readFile(path);
        QSignalSpy changed(&archive, &MeetingArchive::meetingsChanged);

        EXPECT_FALSE(archive.loadMeeting(kId));
        EXPECT_FALSE(archive.update(kId, [](SavedMeeting &m) { m.title = QStringLiteral("renamed"); }));
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(archive.meetings().first(), MeetingHeader::of(fixtureMeeting()));
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(QFile::exists(path), !before.isEmpty());
    }
}

TEST(MeetingArchiveLoader, UpdateLoadsTheMeetingWholeThenSavesTheEdit)
{
    test::TempHome home;
    const QString account = home.filePath(QStringLiteral("account"));
    MeetingArchive(account).save(fixtureMeeting());
    MeetingArchive archive(account);
    EXPECT_TRUE(archive.update(kId, [](SavedMeeting &m) { m.lines[1].bookmarked = true; }));
    SavedMeeting expected = fixtureMeeting();
    expected.lines[1].bookmarked = true;
    EXPECT_EQ(archive.meetings().first().bookmarkCount, 2);
    EXPECT_EQ(loadAll(*std::make_unique<MeetingArchive>(account)), QList<SavedMeeting>{expected});
    EXPECT_FALSE(archive.update(QUuid::createUuid(), [](SavedMeeting &) {}));
}

// The live meeting's times carry fractions of a second, which its file loses: were its value read
// back from the file, every autosave would find it changed and rewrite it, however many other
// meetings were opened meanwhile.
TEST(MeetingArchiveLoader, TheLiveMeetingsLastSavedValueStaysInMemory)
{
    test::TempHome home;
    MeetingArchive archive(home.filePath(QStringLiteral("account")));
    SavedMeeting live = meetingAt(octoberUtc(9, 9, 0, 0, 250));
    live.lines.first().timestamp = octoberUtc(9, 9, 0, 3, 750);
    archive.saveLive(live);
    archive.waitForWrites();
    for (int i = 0; i < MeetingArchive::kCachedMeetings + 2; ++i) {
        const SavedMeeting other = meetingAt(octoberUtc(1 + i, 9, 0, 0));
        archive.save(other);
        ASSERT_TRUE(archive.loadMeeting(other.id));
    }
    const QString path = meetingsDir(home) + QLatin1Char('/') + SavedMeeting::fileName(live.id);
    ASSERT_TRUE(QFile::remove(path));
    QSignalSpy changed(&archive, &MeetingArchive::meetingsChanged);
    archive.saveLive(live);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(archive.loadMeeting(live.id), live);

    // A rename of the live meeting (loaded whole, edited, saved) keeps it the held value.
    EXPECT_TRUE(archive.update(live.id, [](SavedMeeting &m) { m.title = QStringLiteral("Standup"); }));
    live.title = QStringLiteral("Standup");
    ASSERT_TRUE(QFile::remove(path));
    archive.saveLive(live);
    EXPECT_FALSE(QFile::exists(path));
}

// A meeting whose write failed exists only in memory: it stays listed and loadable, also across a
// load of the folder, until the retry puts it on disk. The failure is logged and told once, also
// when it happened on the writer's thread (the live meeting's).
TEST(MeetingArchiveLoader, AnUnwrittenMeetingIsHeldUntilItIsWritten)
{
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "saveLive" : "save");
        test::TempHome home;
        const QString account = home.filePath(QStringLiteral("account"));
        MeetingArchive archive(account);
        const SavedMeeting kept = meetingAt(octoberUtc(1, 9, 0, 0));
        archive.save(kept);
        ASSERT_TRUE(QDir().mkpath(meetingsDir(home)));
        const SavedMeeting unwritten = meetingAt(octoberUtc(2, 9, 0, 0), QStringLiteral("only in memory"));
        QSignalSpy changed(&archive, &MeetingArchive::meetingsChanged);
        {
            test::LogCapture log;
            test::FileSizeLimit full(64);
            ASSERT_TRUE(full.active());
            if (live) {
                archive.saveLive(unwritten);
                archive.waitForWrites();
            } else {
                archive.save(unwritten);
            }
            EXPECT_TRUE(log.contains(QStringLiteral("saving the transcript failed")));
        }
        EXPECT_EQ(changed.count(), 1);
        EXPECT_FALSE(MeetingArchive(account).header(unwritten.id));
        archive.load();
        EXPECT_EQ(loadAll(archive), (QList<SavedMeeting>{unwritten, kept}));

        archive.save(kept); // any save retries the write
        EXPECT_EQ(loadAll(*std::make_unique<MeetingArchive>(account)),
                  (QList<SavedMeeting>{unwritten, kept}));
    }
}

namespace {

// The modification time of a file, in nanoseconds.
timespec modified(const QString &path)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

void setModified(const QString &path, timespec when)
{
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Overwrites the file's bytes where it stands: same inode.
void overwriteInPlace(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Writes a new file and renames it over the old one: a new inode.
void replaceFile(const QString &path, const QByteArray &bytes)
{
    writeFile(path + QStringLiteral(".new"), bytes);
    ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                       QFile::encodeName(path).constData()),
              0);
}

struct IndexedFolder
{
    test::TempHome home;
    QString account = home.filePath(QStringLiteral("account"));
    QString index = meetingsDir(home) + QStringLiteral("/headers.index");
    SavedMeeting a = meetingAt(octoberUtc(2, 9, 0, 0), QStringLiteral("first"));
    SavedMeeting b = meetingAt(octoberUtc(1, 9, 0, 0), QStringLiteral("second"));
    // `a` changed without changing its file's size.
    SavedMeeting changedA = a;

    IndexedFolder()
    {
        a.title = QStringLiteral("Title A");
        changedA = a;
        changedA.title = QStringLiteral("Title B");
        MeetingArchive writer(account);
        writer.save(a);
        writer.save(b);
        MeetingArchive indexer(account); // the first load writes the index
    }
    QString fileOf(const SavedMeeting &m) const
    {
        return meetingsDir(home) + QLatin1Char('/') + SavedMeeting::fileName(m.id);
    }
};

} // namespace

TEST(MeetingArchiveIndex, TheIndexIsACacheBesideTheMeetingsWrittenOnlyByALoad)
{
    test::TempHome home;
    const QString account = home.filePath(QStringLiteral("account"));
    MeetingArchive archive(account);
    EXPECT_FALSE(QFile::exists(meetingsDir(home))); // a load creates no folder
    archive.save(meetingAt(octoberUtc(1, 9, 0, 0)));
    const QString index = meetingsDir(home) + QStringLiteral("/headers.index");
    EXPECT_FALSE(QFile::exists(index)); // saves leave it alone

    archive.load();
    archive.waitForIndexWrites(); // written off the main thread
    ASSERT_TRUE(QFile::exists(index));
    EXPECT_EQ(mode(index), 0600u);
    EXPECT_EQ(QDir(meetingsDir(home)).entryList({QStringLiteral("*.json")}).size(), 1);

    // A load that finds everything as indexed writes nothing.
    setModified(index, {1, 0});
    MeetingArchive again(account);
    again.waitForIndexWrites();
    EXPECT_EQ(modified(index).tv_sec, 1);
    EXPECT_EQ(again.meetings(), archive.meetings());
}

// Each way the folder can differ from its index: the meeting list is what the files hold, and the
// index written afterwards describes them again.
TEST(MeetingArchiveIndex, StaleMissingOrDamagedEntriesAreReadFromTheFiles)
{
    const struct
    {
        const char *name;
        std::function<void(IndexedFolder &)> change;
        bool aChanged;
    } cases[] = {
        {"rewritten by another program",
         [](IndexedFolder &f) { replaceFile(f.fileOf(f.a), f.changedA.toJson()); }, true},
        {"changed in place, same size, one nanosecond later",
         [](IndexedFolder &f) {
             timespec when = modified(f.fileOf(f.a));
             overwriteInPlace(f.fileOf(f.a), f.changedA.toJson());
             when.tv_nsec = (when.tv_nsec + 1) % 1'000'000'000;
             setModified(f.fileOf(f.a), when);
         },
         true},
        {"replaced, same size and time (another inode)",
         [](IndexedFolder &f) {
             const timespec when = modified(f.fileOf(f.a));
             replaceFile(f.fileOf(f.a), f.changedA.toJson());
             setModified(f.fileOf(f.a), when);
         },
         true},
        {"index missing", [](IndexedFolder &f) { QFile::remove(f.index); }, false},
        {"index cut short", [](IndexedFolder &f) { writeFile(f.index, readFile(f.index).chopped(9)); },
         false},
        {"index of another version",
         [](IndexedFolder &f) {
             writeFile(f.index, readFile(f.index).replace("\"version\":2", "\"version\":99"));
         },
         false},
        {"index entry naming another meeting's header",
         [](IndexedFolder &f) {
             const QByteArray idA = SavedMeeting::idText(f.a.id).toLatin1();
             const QByteArray idB = SavedMeeting::idText(f.b.id).toLatin1();
             QByteArray bytes = readFile(f.index);
             const qsizetype header = bytes.indexOf("\"header\":{\"id\":\"" + idA);
             ASSERT_GE(header, 0);
             writeFile(f.index, bytes.replace(header + 16, idA.size(), idB));
         },
         false},
        {"index not a file",
         [](IndexedFolder &f) {
             QFile::remove(f.index);
             QDir().mkpath(f.index);
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        IndexedFolder folder;
        c.change(folder);
        const SavedMeeting expectedA = c.aChanged ? folder.changedA : folder.a;
        MeetingArchive archive(folder.account);
        archive.waitForIndexWrites();
        EXPECT_EQ(archive.meetings(),
                  (QList<MeetingHeader>{MeetingHeader::of(expectedA), MeetingHeader::of(folder.b)}));
        EXPECT_EQ(loadAll(archive), (QList<SavedMeeting>{expectedA, folder.b}));
        if (QFileInfo(folder.index).isFile()) {
            // Rewritten to match the files: trusted by the next start.
            const auto index = MeetingIndex::fromJson(readFile(folder.index));
            ASSERT_TRUE(index);
            EXPECT_EQ(index->entries.size(), 2);
            EXPECT_EQ(index->entries.value(folder.a.id).stamp,
                      MeetingIndex::stampOf(folder.fileOf(folder.a)));
            EXPECT_EQ(index->entries.value(folder.a.id).header, MeetingHeader::of(expectedA));
        }
    }
}

// The index's promise and its limit: an entry is believed while the file's size, time and inode
// are those it recorded; files added or removed since are seen; a file that did not decode is
// remembered as such and stays unlisted.
TEST(MeetingArchiveIndex, EntriesAreTrustedWhileTheirFileIsUnchanged)
{
    IndexedFolder folder;
    const timespec when = modified(folder.fileOf(folder.a));
    overwriteInPlace(folder.fileOf(folder.a), folder.changedA.toJson());
    setModified(folder.fileOf(folder.a), when);
    QFile::remove(folder.fileOf(folder.b));
    const SavedMeeting c = meetingAt(octoberUtc(3, 9, 0, 0));
    writeFile(folder.fileOf(c), c.toJson());
    const QString junk =
        meetingsDir(folder.home) + QLatin1Char('/') + SavedMeeting::fileName(QUuid::createUuid());
    writeFile(junk, "{\"id\":");

    MeetingArchive archive(folder.account);
    archive.waitForIndexWrites();
    EXPECT_EQ(archive.meetings(), (QList<MeetingHeader>{MeetingHeader::of(c), MeetingHeader::of(folder.a)}));
    const auto index = MeetingIndex::fromJson(readFile(folder.index));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->entries.size(), 3);
    EXPECT_FALSE(index->entries.value(QUuid::fromString(QFileInfo(junk).completeBaseName())).header);
    // Opening the meeting reads its file: what opens is what the file holds now.
    EXPECT_EQ(archive.loadMeeting(folder.a.id), folder.changedA);
}

// A file that cannot be deleted must not bring its meeting back at the next start: the failure is
// logged, noted beside the meetings, and the next load deletes the file. (A folder with content
// stands where the file should go: permission bits would not stop a test running as root.)
TEST(MeetingArchiveFiles, AFailedDeleteIsLoggedAndRetriedAtTheNextLoad)
{
    test::TempHome home;
    const QString account = home.filePath(QStringLiteral("account"));
    MeetingArchive archive(account);
    const SavedMeeting kept = meetingAt(octoberUtc(1, 9, 0, 0));
    const SavedMeeting deleted = meetingAt(octoberUtc(2, 9, 0, 0));
    archive.save(kept);
    archive.save(deleted);
    const QString path = meetingsDir(home) + QLatin1Char('/') + SavedMeeting::fileName(deleted.id);
    const QString noted = meetingsDir(home) + QStringLiteral("/deletions.pending");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/blocker")));
    {
        test::LogCapture log;
        archive.remove(deleted.id);
        archive.waitForWrites(); // the files go on the archive's writer
        EXPECT_TRUE(log.contains(QStringLiteral("deleting the transcript")));
    }
    EXPECT_EQ(loadAll(archive), QList<SavedMeeting>{kept});
    EXPECT_TRUE(QFile::exists(noted));

    // By the next start the file is a file again, as a failed delete leaves it.
    ASSERT_TRUE(QDir(path).removeRecursively());
    writeFile(path, deleted.toJson());
    MeetingArchive next(account);
    EXPECT_EQ(loadAll(next), QList<SavedMeeting>{kept});
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(noted));
}

// A deletion lasts a crash from the moment remove() returns: the writer (held here, as a slow disk
// would hold it) has deleted nothing yet, and an archive made afresh on the folder, as the next start
// makes it, lists none of the removed meetings and deletes their files. Also a Delete All whose list
// of ids is larger than a few thousand. Once the writer is through, nothing is noted any more.
TEST(MeetingArchiveFiles, ADeleteLastsACrashBeforeTheWriterDeletesTheFiles)
{
    const struct
    {
        const char *name;
        // Ids removed beside the saved meetings (a Delete All of a large archive, as far as the
        // list of pending deletions goes).
        int moreIds;
    } cases[] = {{"a few meetings", 0}, {"thirty thousand ids", 30000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const QString account = home.filePath(QStringLiteral("account"));
        MeetingArchive archive(account);
        const SavedMeeting kept = meetingAt(octoberUtc(9, 9, 0, 0));
        archive.save(kept);
        QList<QUuid> removed;
        QStringList files;
        for (int day = 1; day <= 4; ++day) {
            const SavedMeeting m = meetingAt(octoberUtc(day, 9, 0, 0));
            archive.save(m);
            removed.append(m.id);
            files.append(meetingsDir(home) + QLatin1Char('/') + SavedMeeting::fileName(m.id));
        }
        for (int i = 0; i < c.moreIds; ++i)
            removed.append(QUuid::createUuid());

        auto hold = archive.holdWriter();
        archive.remove(removed);
        EXPECT_EQ(loadAll(archive), QList<SavedMeeting>{kept});
        for (const QString &file : std::as_const(files))
            ASSERT_TRUE(QFile::exists(file)) << "the writer is held: nothing is deleted yet";
        {
            const MeetingArchive next(account);
            EXPECT_EQ(QList<MeetingHeader>(next.meetings()), QList<MeetingHeader>{MeetingHeader::of(kept)});
        }
        for (const QString &file : std::as_const(files))
            EXPECT_FALSE(QFile::exists(file));

        hold->release();
        archive.waitForWrites();
        EXPECT_FALSE(QFile::exists(meetingsDir(home) + QStringLiteral("/deletions.pending")));
        EXPECT_EQ(QList<MeetingHeader>(MeetingArchive(account).meetings()),
                  QList<MeetingHeader>{MeetingHeader::of(kept)});
    }
}

// Where the list of pending deletions cannot be written (a full disk), the files are deleted before
// remove() returns, without the writer (held here).
TEST(MeetingArchiveFiles, ADeleteThatCannotBeNotedDeletesAtOnce)
{
    test::TempHome home;
    const QString account = home.filePath(QStringLiteral("account"));
    MeetingArchive archive(account);
    const SavedMeeting deleted = meetingAt(octoberUtc(2, 9, 0, 0));
    archive.save(deleted);
    const QString path = meetingsDir(home) + QLatin1Char('/') + SavedMeeting::fileName(deleted.id);
    auto hold = archive.holdWriter();
    {
        test::LogCapture log;
        test::FileSizeLimit full(16);
        ASSERT_TRUE(full.active());
        archive.remove(deleted.id);
        EXPECT_TRUE(log.contains(QStringLiteral("the list of pending deletions could not be saved")));
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(MeetingArchive(account).meetings().isEmpty());
    hold->release();
}

// Copies of meeting files (and of the index) that a crash during a save left are deleted when the
// archive loads, and a deleted meeting's own copies go with it; other files stay.
TEST(MeetingArchiveFiles, CopiesLeftByInterruptedSavesGoAtTheNextLoadAndWithTheirMeeting)
{
    test::TempHome home;
    const QString dir = meetingsDir(home);
    ASSERT_TRUE(QDir().mkpath(dir));
    const auto copyOf = [&](const QString &name, const char *random) {
        const QString path =
            dir + QStringLiteral("/.") + name + u'.' + QLatin1String(random) + QStringLiteral(".tmp");
        writeFile(path, kFixtureFile);
        return path;
    };
    const QString meetingCopy = copyOf(SavedMeeting::fileName(kId), "2x9f");
    const QString indexCopy = copyOf(QStringLiteral("headers.index"), "k1");
    writeFile(dir + QStringLiteral("/notes.txt"), "mine");

    MeetingArchive archive(home.filePath(QStringLiteral("account")));
    EXPECT_FALSE(QFile::exists(meetingCopy));
    EXPECT_FALSE(QFile::exists(indexCopy));
    EXPECT_EQ(readFile(dir + QStringLiteral("/notes.txt")), QByteArray("mine"));

    // Left while the archive runs (another crash would not let it run on, but a copy of a file
    // is found the same way): deleting the meeting deletes its copy and leaves another's.
    const SavedMeeting kept = meetingAt(octoberUtc(7, 9, 0, 0));
    const SavedMeeting deleted = meetingAt(octoberUtc(8, 9, 0, 0));
    archive.save(kept);
    archive.save(deleted);
    archive.waitForIndexWrites();
    const QString deletedCopy = copyOf(SavedMeeting::fileName(deleted.id), "q7");
    const QString keptCopy = copyOf(SavedMeeting::fileName(kept.id), "q8");
    archive.remove(deleted.id);
    archive.waitForWrites();
    EXPECT_FALSE(QFile::exists(deletedCopy));
    EXPECT_TRUE(QFile::exists(keptCopy));
    EXPECT_FALSE(QFile::exists(dir + u'/' + SavedMeeting::fileName(deleted.id)));
}
