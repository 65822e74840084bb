#include "transcript/MeetingArchive.h"

#include "core/JsonWriter.h"
#include "core/Log.h"
#include "core/SafeFile.h"
#include "transcript/MeetingFileScan.h"
#include "transcript/MeetingIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace daloro {

namespace {

constexpr qint64 kSecondsPerDay = 86400;
// The list of pending deletions holds the ids of a Delete All while the writer deletes their files
// (39 bytes an id): this bound takes over a million and a half, more than any folder of meetings.
// Anything larger is no list of ours.
constexpr qint64 kMaxDeletionsSize = 64 * 1024 * 1024;
// Below this many files to read per thread, another thread costs more than it saves.
constexpr qsizetype kFilesPerThread = 8;

// The id a meeting file's name stands for: only "<UPPER-CASE UUID>.json", the name the archive
// writes, so that a copy under another name never loads as a second meeting.
std::optional<QUuid> idOfFileName(const QString &name)
{
    if (!name.endsWith(QLatin1String(".json")))
        return std::nullopt;
    const QUuid id = QUuid::fromString(QStringView(name).chopped(5));
    if (id.isNull() || SavedMeeting::fileName(id) != name)
        return std::nullopt;
    return id;
}

// The meeting in the file of `id` in `folder` when it is readable and holds that meeting: the fast
// reading when it takes the file, else the strict decoder's.
std::optional<SavedMeeting> readMeetingFile(const QString &folder, const QUuid &id, MeetingFileScan &scan)
{
    const QString name = SavedMeeting::fileName(id);
    // Links, pipes and devices are refused, and the size is checked before anything is read.
    const auto read = scan.read(QDir(folder).filePath(name), MeetingArchive::kMaxFileSize);
    if (!read.ok()) {
        if (read.error().kind == SafeFile::FileError::Kind::tooLarge)
            qCWarning(Log::session).noquote() << "skipped a meeting file that is too large:" << name;
        return std::nullopt;
    }
    auto meeting = scan.meeting(scan.bytes());
    if (!meeting)
        meeting = SavedMeeting::fromJson(scan.bytes());
    if (!meeting || meeting->id != id)
        return std::nullopt;
    return meeting;
}

// The header of the meeting file of `id`: the fast reading when it takes the file, else the strict
// decoder's (which has the last word on what is readable).
std::optional<MeetingHeader> readHeader(const QString &folder, const QUuid &id, MeetingFileScan &scan)
{
    if (!scan.read(QDir(folder).filePath(SavedMeeting::fileName(id)), MeetingArchive::kMaxFileSize).ok())
        return std::nullopt;
    auto header = scan.header(scan.bytes());
    if (!header) {
        if (const auto meeting = SavedMeeting::fromJson(scan.bytes()))
            header = MeetingHeader::of(*meeting);
    }
    if (header && header->id != id)
        return std::nullopt;
    return header;
}

// The headers of the files of `ids`, read on up to one thread per core (the calling thread among
// them); blocks until all are read.
std::vector<std::optional<MeetingHeader>> readHeaders(const QString &folder, const QList<QUuid> &ids)
{
    std::vector<std::optional<MeetingHeader>> headers(std::size_t(ids.size()));
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        MeetingFileScan scan;
        for (qsizetype i = next++; i < ids.size(); i = next++)
            headers[std::size_t(i)] = readHeader(folder, ids.at(i), scan);
    };
    const qsizetype threads =
        std::clamp<qsizetype>(ids.size() / kFilesPerThread, 1, std::max(1, QThread::idealThreadCount()));
    std::vector<std::thread> helpers;
    for (qsizetype t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread &helper : helpers)
        helper.join();
    return headers;
}

bool newerFirst(const MeetingHeader &a, const MeetingHeader &b)
{
    return a.start > b.start;
}

// SavedMeeting's ==, its lines first and newest first: the live meeting's autosave compares a long
// meeting with its last saved value, and what changed is nearly always at its end.
bool sameMeeting(const SavedMeeting &a, const SavedMeeting &b)
{
    if (a.lines.size() != b.lines.size() ||
        !std::equal(a.lines.crbegin(), a.lines.crend(), b.lines.crbegin()))
        return false;
    return a == b;
}

// Makes the account's folder and its Meetings folder `directory` private; neither may be a link
// that would lead the archive's reads and writes elsewhere. The reason when it cannot. Any thread.
std::optional<QString> makePrivateFolders(const QString &directory)
{
    for (const QString &folder : {QFileInfo(directory).path(), directory}) {
        if (auto made = SafeFile::makePrivateFolder(folder); !made.ok()) {
            qCCritical(Log::session).noquote()
                << QStringLiteral("the meetings folder cannot be used: %1").arg(made.error().message());
            return made.error().message();
        }
    }
    return std::nullopt;
}

// Writes the file of `meeting` into `directory`; a failure is logged, and its reason returned (one
// plain line: "No space left on device"). Any thread.
std::optional<QString> writeMeetingFile(const QString &directory, const SavedMeeting &meeting)
{
    if (auto unusable = makePrivateFolders(directory))
        return unusable;
    const auto written =
        SafeFile::write(QDir(directory).filePath(SavedMeeting::fileName(meeting.id)), meeting.toJson());
    if (written.ok())
        return std::nullopt;
    qCCritical(Log::session).noquote()
        << QStringLiteral("saving the transcript failed: %1").arg(written.error().message());
    return written.error().message();
}

// Deletes the temporary files interrupted saves left in `directory`: those of the files named in
// `only`, or all; the index's only when `indexIdle`. Any thread.
void removeLeftoverCopies(const QString &directory, const std::optional<QSet<QString>> &only, bool indexIdle)
{
    const auto removed = SafeFile::removeLeftovers(directory, [&](QStringView target) {
        if (target == MeetingIndex::kFileName)
            return indexIdle;
        return !only || only->contains(target.toString());
    });
    if (removed.ok() && *removed > 0)
        qCInfo(Log::session).noquote()
            << QStringLiteral("removed %1 copies of transcripts left by an interrupted save").arg(*removed);
}

// Deletes the files of the meetings `ids` from `directory`, logging each failure, and syncs the
// folder once so that the deletions last a power cut; returns the meetings whose file is still
// there. Any thread.
QList<QUuid> deleteMeetingFiles(const QString &directory, const QList<QUuid> &ids)
{
    QList<QUuid> undeleted;
    const int folder =
        ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    for (const QUuid &id : ids) {
        const QString name = SavedMeeting::fileName(id);
        // unlinkat never follows a link: a link in the folder is removed, not what it points at.
        if (folder >= 0 &&
            (::unlinkat(folder, QFile::encodeName(name).constData(), 0) == 0 || errno == ENOENT))
            continue;
        const int error = folder >= 0 ? errno : ENOTDIR;
        qCCritical(Log::session).noquote() << QStringLiteral("deleting the transcript %1 failed: %2")
                                                  .arg(name, QString::fromLocal8Bit(std::strerror(error)));
        undeleted.append(id);
    }
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return undeleted;
}

} // namespace

// Shared by the main thread and the live writer's thread, under `lock`.
struct MeetingArchive::Writes
{
    struct Snapshot
    {
        quint64 number = 0;
        QString directory;
        SavedMeeting meeting;
    };
    struct Result
    {
        quint64 number = 0;
        QUuid id;
        // The snapshot whose write failed, to be held, and why; none when written.
        std::optional<SavedMeeting> unwritten;
        QString reason;
    };

    std::mutex lock;
    // The snapshot the writer takes next; a newer one replaces it.
    std::optional<Snapshot> next;
    // A task of the writer is running or started: it takes `next` before it ends.
    bool writing = false;
    QList<Result> done;
    // Deletions done: the meetings handed over, and those whose file could not be deleted.
    struct Deleted
    {
        QList<QUuid> ids;
        QList<QUuid> undeleted;
    };
    QList<Deleted> deleted;
};

MeetingArchive::MeetingArchive(const std::optional<QString> &accountFolder, QObject *parent)
    : QObject(parent)
{
    m_indexWriter.setMaxThreadCount(1);
    m_writer.setMaxThreadCount(1);
    m_writes = std::make_shared<Writes>();
    setAccountFolder(accountFolder);
    load();
}

MeetingArchive::~MeetingArchive()
{
    // The last autosave reaches the disk before the program ends; nobody is told any more. The
    // deletions the writer finished leave the list of pending ones.
    m_writer.waitForDone();
    takeDeletions();
    waitForIndexWrites();
}

void MeetingArchive::WriterHold::release()
{
    if (std::exchange(m_released, true))
        return;
    m_release.set_value();
}

std::unique_ptr<MeetingArchive::WriterHold> MeetingArchive::holdWriter()
{
    auto hold = std::unique_ptr<WriterHold>(new WriterHold);
    m_writer.start([held = hold->m_release.get_future().share()] { held.wait(); });
    return hold;
}

void MeetingArchive::waitForWrites()
{
    m_writer.waitForDone();
    takeWriterResults();
}

void MeetingArchive::waitForIndexWrites()
{
    m_indexWriter.waitForDone();
}

std::optional<MeetingHeader> MeetingArchive::header(const QUuid &id) const
{
    const auto it = std::find_if(m_headers.cbegin(), m_headers.cend(),
                                 [&](const MeetingHeader &h) { return h.id == id; });
    if (it == m_headers.cend())
        return std::nullopt;
    return *it;
}

void MeetingArchive::setAccountFolder(const std::optional<QString> &accountFolder)
{
    std::optional<QString> directory;
    if (accountFolder)
        directory = QDir(*accountFolder).filePath(kFolderName);
    if (directory == m_directory)
        return;
    waitForWrites();
    waitForIndexWrites();
    m_directory = std::move(directory);
    // A retry must never write one account's meeting into another account's folder, and no meeting
    // of one folder may be taken for the file of another.
    m_unwritten.clear();
    m_undeleted.clear();
    m_held.clear();
    m_live.reset();
    m_liveId.reset();
    m_cache.clear();
    Q_EMIT directoryChanged();
    reportUnsaved();
}

void MeetingArchive::clear()
{
    waitForWrites();
    m_held.clear();
    m_unwritten.clear();
    m_live.reset();
    m_liveId.reset();
    m_cache.clear();
    reportUnsaved();
    if (m_headers.isEmpty())
        return;
    m_headers.clear();
    Q_EMIT meetingsChanged({});
}

void MeetingArchive::placeHeader(qsizetype at)
{
    // The rest of the list is in order: moving this one header past the neighbours it is out of
    // order with gives what a stable sort would, in one pass at most (an autosave moves nothing).
    qsizetype to = at;
    while (to > 0 && newerFirst(m_headers.at(at), m_headers.at(to - 1)))
        --to;
    if (to == at) {
        while (to + 1 < m_headers.size() && newerFirst(m_headers.at(to + 1), m_headers.at(at)))
            ++to;
    }
    if (to != at)
        m_headers.move(at, to);
}

void MeetingArchive::load()
{
    if (!m_directory)
        return;
    waitForWrites();
    const QFileInfo folder(*m_directory);
    if (!folder.exists() && !folder.isSymLink())
        return;
    // Tightens folders left loose by an older version or by hand; a link is never followed.
    if (!makeDirectory())
        return;
    const QDir dir(*m_directory);
    removeLeftovers(std::nullopt);
    // The names alone: each file is looked at once, by its stamp below (QDir's listing would
    // make a file information object of each first: a quarter of a start with a valid index).
    const auto listed = SafeFile::list(*m_directory);
    if (!listed.ok())
        return;
    const QStringList &names = *listed;
    // Files may have changed since they were read.
    m_cache.clear();
    retryDeletions();

    // What the index says of a file counts while the file's size, time and inode are unchanged;
    // every other file is read again (a missing or damaged index: all of them).
    std::optional<MeetingIndex> stored;
    if (const auto bytes = SafeFile::read(dir.filePath(MeetingIndex::kFileName), MeetingIndex::kMaxFileSize);
        bytes.ok())
        stored = MeetingIndex::fromJson(*bytes);
    MeetingIndex index;
    index.entries.reserve(names.size());
    QList<QUuid> unread;
    QList<MeetingIndex::Stamp> unreadStamps;
    for (const QString &name : names) {
        const auto id = idOfFileName(name);
        if (!id || m_undeleted.contains(*id))
            continue;
        // Taken before the file is read: a change while it is read shows at the next start.
        const auto stamp = MeetingIndex::stampOf(dir.filePath(name));
        if (!stamp) // links, pipes, devices
            continue;
        if (stamp->size > kMaxFileSize) {
            qCWarning(Log::session).noquote() << "skipped a meeting file that is too large:" << name;
            continue;
        }
        if (stored) {
            if (const auto it = stored->entries.constFind(*id);
                it != stored->entries.cend() && it->stamp == *stamp) {
                index.entries.insert(*id, *it);
                continue;
            }
        }
        unread.append(*id);
        unreadStamps.append(*stamp);
    }
    const std::vector<std::optional<MeetingHeader>> read = readHeaders(*m_directory, unread);
    for (qsizetype i = 0; i < unread.size(); ++i)
        index.entries.insert(unread.at(i), MeetingIndex::Entry{unreadStamps.at(i), read.at(std::size_t(i))});
    const bool indexChanged = stored ? *stored != index : !index.entries.isEmpty();

    QList<MeetingHeader> loaded;
    loaded.reserve(index.entries.size() + m_held.size() + 1);
    for (auto it = index.entries.cbegin(); it != index.entries.cend(); ++it) {
        if (it->header && !m_held.contains(it.key()) && !(m_live && m_live->id == it.key()))
            loaded.append(*it->header);
    }
    // What is held in memory is newer than its file, or has none.
    for (const SavedMeeting &meeting : std::as_const(m_held))
        loaded.append(MeetingHeader::of(meeting));
    if (m_live && !m_held.contains(m_live->id)) {
        if (index.entries.contains(m_live->id))
            loaded.append(MeetingHeader::of(*m_live));
        else
            m_live.reset(); // deleted behind the archive's back: its value is no comparison base
    }
    if (indexChanged)
        writeIndex(std::move(index));
    std::stable_sort(loaded.begin(), loaded.end(), newerFirst);
    if (loaded == m_headers)
        return;
    m_headers = std::move(loaded);
    Q_EMIT meetingsChanged({});
}

void MeetingArchive::writeIndex(MeetingIndex index)
{
    // Only a cache: a failure costs reading the files again at the next start. A write that ends
    // after the files changed again is no harm either: every entry is checked against its file.
    m_indexWriter.start([path = QDir(*m_directory).filePath(MeetingIndex::kFileName),
                         index = std::move(index)] {
        const auto written = SafeFile::write(path, index.toJson());
        if (!written.ok())
            qCWarning(Log::session).noquote()
                << QStringLiteral("the meeting index could not be saved: %1").arg(written.error().message());
    });
}

void MeetingArchive::cache(const SavedMeeting &meeting)
{
    m_cache.removeIf([&](const SavedMeeting &m) { return m.id == meeting.id; });
    m_cache.prepend(meeting);
    while (m_cache.size() > kCachedMeetings)
        m_cache.removeLast();
}

std::optional<SavedMeeting> MeetingArchive::loadMeeting(const QUuid &id)
{
    if (!header(id))
        return std::nullopt;
    if (const SavedMeeting *meeting = inMemory(id)) {
        SavedMeeting copy = *meeting;
        if (!m_held.contains(id) && !(m_live && m_live->id == id))
            cache(copy);
        return copy;
    }
    if (!m_directory)
        return std::nullopt;
    if (!m_openScan)
        m_openScan = std::make_unique<MeetingFileScan>();
    auto meeting = readMeetingFile(*m_directory, id, *m_openScan);
    if (meeting)
        cache(*meeting);
    return meeting;
}

namespace {

// A meeting held in memory, in the order the archive looks them up: the live value, the held ones,
// the cache.
const SavedMeeting *heldIn(const QUuid &id, const std::optional<SavedMeeting> &live,
                           const QHash<QUuid, SavedMeeting> &held, const QList<SavedMeeting> &cached)
{
    if (live && live->id == id)
        return &*live;
    if (const auto found = held.constFind(id); found != held.cend())
        return &*found;
    const auto at =
        std::find_if(cached.cbegin(), cached.cend(), [&](const SavedMeeting &m) { return m.id == id; });
    return at != cached.cend() ? &*at : nullptr;
}

MeetingArchive::ScanItem makeScanItem(const MeetingHeader &header, const SavedMeeting *held,
                                      const std::optional<QString> &directory)
{
    MeetingArchive::ScanItem item;
    item.id = header.id;
    item.title = header.title;
    if (held)
        item.meeting = *held;
    else if (directory)
        // Joined in one go: no QDir per meeting.
        item.path = *directory + QLatin1Char('/') + SavedMeeting::fileName(header.id);
    return item;
}

} // namespace

const SavedMeeting *MeetingArchive::inMemory(const QUuid &id) const
{
    return heldIn(id, m_live, m_held, m_cache);
}

MeetingArchive::ScanItem MeetingArchive::scanItem(const MeetingHeader &header) const
{
    return makeScanItem(header, inMemory(header.id), m_directory);
}

MeetingArchive::ScanList MeetingArchive::scanList() const
{
    ScanList list;
    list.m_headers = m_headers;
    list.m_directory = m_directory;
    list.m_live = m_live;
    list.m_held = m_held;
    list.m_cache = m_cache;
    return list;
}

qsizetype MeetingArchive::ScanList::indexOf(const QUuid &id) const
{
    const auto at = std::find_if(m_headers.cbegin(), m_headers.cend(),
                                 [&](const MeetingHeader &header) { return header.id == id; });
    return at != m_headers.cend() ? at - m_headers.cbegin() : -1;
}

MeetingArchive::ScanItem MeetingArchive::ScanList::item(qsizetype i) const
{
    const MeetingHeader &header = m_headers.at(i);
    return makeScanItem(header, heldIn(header.id, m_live, m_held, m_cache), m_directory);
}

QList<MeetingArchive::ScanItem> MeetingArchive::scanItems(const QSet<QUuid> &ids) const
{
    QList<ScanItem> items;
    for (const MeetingHeader &header : m_headers) {
        if (ids.contains(header.id))
            items.append(scanItem(header));
    }
    return items;
}

bool MeetingArchive::update(const QUuid &id, const std::function<void(SavedMeeting &)> &change)
{
    auto meeting = loadMeeting(id);
    if (!meeting)
        return false;
    change(*meeting);
    save(*meeting);
    return true;
}

void MeetingArchive::saveLive(const SavedMeeting &meeting)
{
    if (m_liveId != meeting.id) {
        // A snapshot of the previous live meeting waiting for the writer is not replaced by this one.
        waitForWrites();
        // The previous live meeting is on disk (or held); its exact value stays close for a while.
        if (m_live && !m_held.contains(m_live->id))
            cache(*m_live);
        m_live.reset();
        m_liveId = meeting.id;
    }
    store(meeting, true);
}

void MeetingArchive::save(const SavedMeeting &meeting)
{
    store(meeting, false);
}

void MeetingArchive::store(const SavedMeeting &meeting, bool live)
{
    // The writer's snapshot of this meeting, or a deletion of its file, would otherwise land after
    // this copy.
    if (!live && (liveWritePending(meeting.id) || m_deletionsPending > 0))
        waitForWrites();
    const bool listed = header(meeting.id).has_value();
    std::optional<SavedMeeting> stored;
    if (m_live && m_live->id == meeting.id)
        stored = listed ? std::optional<SavedMeeting>(*m_live) : std::nullopt;
    else if (listed)
        stored = loadMeeting(meeting.id);
    const bool unchanged = stored && sameMeeting(*stored, meeting);
    qsizetype place = -1;
    if (!unchanged) {
        MeetingHeader header = MeetingHeader::of(meeting);
        const auto found = std::find_if(m_headers.begin(), m_headers.end(),
                                        [&](const MeetingHeader &h) { return h.id == meeting.id; });
        if (found != m_headers.end()) {
            *found = std::move(header);
            place = found - m_headers.begin();
        } else {
            m_headers.prepend(std::move(header));
            place = 0;
        }
    }
    // Kept before anyone hears of the change: a listener loads the meeting it was told changed.
    if (m_liveId == meeting.id) {
        m_live = meeting;
        m_cache.removeIf([&](const SavedMeeting &m) { return m.id == meeting.id; });
    } else if (!m_directory || m_held.contains(meeting.id))
        m_held.insert(meeting.id, meeting);
    else
        cache(meeting);
    if (!unchanged)
        placeHeader(place);
    bool noticeLater = false;
    if (m_directory) {
        if (live && m_liveId == meeting.id && (!unchanged || m_unwritten.contains(meeting.id))) {
            writeLive(meeting, !unchanged);
            noticeLater = true;
        } else if (!unchanged || m_unwritten.contains(meeting.id)) {
            if (write(meeting)) {
                m_unwritten.remove(meeting.id);
                m_held.remove(meeting.id);
                // Written anew: the noted deletion of an earlier file of that id is void.
                if (m_undeleted.remove(meeting.id))
                    writeDeletions();
            } else {
                m_unwritten.insert(meeting.id);
                m_held.insert(meeting.id, meeting);
            }
        }
        retryUnwritten(meeting.id);
    }
    // One notice, once the list is in order and the new copy is stored (in memory and, when it
    // could be written, in its file): a listener may read either.
    if (!unchanged && !noticeLater)
        Q_EMIT meetingsChanged(meeting.id);
    reportUnsaved();
}

bool MeetingArchive::liveWritePending(const QUuid &id) const
{
    return m_liveWritesDone != m_liveWritesAsked && id == m_liveWriteId;
}

void MeetingArchive::writeLive(const SavedMeeting &meeting, bool changed)
{
    m_liveNoticeOwed = m_liveNoticeOwed || changed;
    m_liveWriteId = meeting.id;
    const quint64 number = ++m_liveWritesAsked;
    {
        const std::lock_guard<std::mutex> locked(m_writes->lock);
        // The last snapshot wins: one still waiting is never written.
        m_writes->next = Writes::Snapshot{number, *m_directory, meeting};
        if (m_writes->writing)
            return;
        m_writes->writing = true;
    }
    // The task owns the shared state; the archive outlives it (its destructor waits for the writer)
    // and hears of each write through its event queue.
    m_writer.start([writes = m_writes, archive = this] {
        for (;;) {
            Writes::Snapshot snapshot;
            {
                const std::lock_guard<std::mutex> locked(writes->lock);
                if (!writes->next) {
                    writes->writing = false;
                    return;
                }
                snapshot = std::move(*writes->next);
                writes->next.reset();
            }
            Writes::Result result{snapshot.number, snapshot.meeting.id, std::nullopt, QString()};
            if (auto failed = writeMeetingFile(snapshot.directory, snapshot.meeting)) {
                result.unwritten = std::move(snapshot.meeting);
                result.reason = std::move(*failed);
            }
            // A written snapshot the main thread has replaced since is freed here, not there.
            snapshot = {};
            {
                const std::lock_guard<std::mutex> locked(writes->lock);
                writes->done.append(std::move(result));
            }
            QMetaObject::invokeMethod(archive, &MeetingArchive::takeWriterResults, Qt::QueuedConnection);
        }
    });
}

void MeetingArchive::takeDeletions()
{
    QList<Writes::Deleted> deleted;
    {
        const std::lock_guard<std::mutex> locked(m_writes->lock);
        deleted.swap(m_writes->deleted);
    }
    if (deleted.isEmpty())
        return;
    for (const Writes::Deleted &batch : std::as_const(deleted)) {
        --m_deletionsPending;
        // The files that went are noted no more; those still there stay noted, or the meetings
        // would come back at the next load, as if never deleted.
        const QSet<QUuid> kept(batch.undeleted.cbegin(), batch.undeleted.cend());
        for (const QUuid &id : batch.ids) {
            if (!kept.contains(id))
                m_undeleted.remove(id);
        }
    }
    if (m_directory)
        writeDeletions();
}

void MeetingArchive::takeWriterResults()
{
    QList<Writes::Result> done;
    {
        const std::lock_guard<std::mutex> locked(m_writes->lock);
        done.swap(m_writes->done);
    }
    takeDeletions();
    for (const Writes::Result &result : std::as_const(done)) {
        m_liveWritesDone = result.number;
        // Only the latest snapshot says what is on disk; an older one's outcome is overtaken.
        if (result.number != m_liveWritesAsked)
            continue;
        const QUuid &id = result.id;
        // Deleted, or no longer listed, since it was handed over: nothing to keep or retry.
        if (!header(id))
            continue;
        if (!result.unwritten) {
            m_unwritten.remove(id);
            m_held.remove(id);
            if (m_undeleted.remove(id))
                writeDeletions();
        } else {
            m_unwritten.insert(id);
            m_held.insert(id, *result.unwritten);
            m_unsavedReason = result.reason;
        }
        if (std::exchange(m_liveNoticeOwed, false))
            Q_EMIT meetingsChanged(id);
    }
    reportUnsaved();
    if (!writing())
        Q_EMIT writesSettled();
}

void MeetingArchive::reportUnsaved()
{
    if (m_unwritten.isEmpty())
        m_unsavedReason.clear();
    if (m_unwritten == m_reportedUnwritten && m_unsavedReason == m_reportedReason)
        return;
    m_reportedUnwritten = m_unwritten;
    m_reportedReason = m_unsavedReason;
    Q_EMIT unsavedChanged();
}

bool MeetingArchive::saveUnsaved()
{
    // The live writer's outcome first: it may have saved or failed meanwhile.
    waitForWrites();
    if (m_directory)
        retryUnwritten(QUuid());
    reportUnsaved();
    return !unsaved();
}

void MeetingArchive::retryUnwritten(const QUuid &except)
{
    const QSet<QUuid> pending = m_unwritten;
    for (const QUuid &id : pending) {
        // The live writer has a newer copy of the live meeting on its way.
        if (id == except || liveWritePending(id))
            continue;
        const auto held = m_held.constFind(id);
        if (held == m_held.cend() || write(*held)) {
            m_unwritten.remove(id);
            m_held.remove(id);
        }
    }
}

bool MeetingArchive::makeDirectory() const
{
    return !makePrivateFolders(*m_directory);
}

bool MeetingArchive::write(const SavedMeeting &meeting)
{
    auto failed = writeMeetingFile(*m_directory, meeting);
    if (!failed)
        return true;
    m_unsavedReason = std::move(*failed);
    return false;
}

void MeetingArchive::forget(const QUuid &id)
{
    m_headers.removeIf([&](const MeetingHeader &h) { return h.id == id; });
    m_held.remove(id);
    m_unwritten.remove(id);
    m_cache.removeIf([&](const SavedMeeting &m) { return m.id == id; });
    if (m_liveId == id) {
        m_live.reset();
        m_liveId.reset();
    }
}

void MeetingArchive::remove(const QUuid &id)
{
    remove(QList<QUuid>{id});
}

void MeetingArchive::remove(const QList<QUuid> &ids)
{
    if (ids.isEmpty())
        return;
    // A live write under way would bring a deleted file back.
    if (m_liveWritesDone != m_liveWritesAsked)
        waitForWrites();
    const QSet<QUuid> gone(ids.cbegin(), ids.cend());
    m_headers.removeIf([&](const MeetingHeader &h) { return gone.contains(h.id); });
    for (const QUuid &id : gone)
        forget(id);
    if (m_directory) {
        // The deletion lasts a crash from here on: the ids are noted, synced, before the list
        // changes, and the next load deletes the files the writer had no time for.
        m_undeleted.unite(gone);
        if (writeDeletions())
            deleteFiles(gone);
        else
            deleteFilesNow(gone);
    }
    Q_EMIT meetingsChanged({});
    reportUnsaved();
}

void MeetingArchive::deleteFiles(const QSet<QUuid> &ids)
{
    QSet<QString> names;
    names.reserve(ids.size());
    for (const QUuid &id : ids)
        names.insert(SavedMeeting::fileName(id));
    // Every write into the folder but the index's goes through the writer, and no index write
    // starts while it works (load() waits for it first): one under way now keeps its temporary file.
    const bool indexIdle = m_indexWriter.waitForDone(0);
    ++m_deletionsPending;
    m_writer.start([writes = m_writes, archive = this, directory = *m_directory, ids = ids.values(),
                    names = std::move(names), indexIdle]() mutable {
        QList<QUuid> undeleted = deleteMeetingFiles(directory, ids);
        // Copies a crash left of the meetings' files (or of an index naming them) go with them.
        removeLeftoverCopies(directory, names, indexIdle);
        {
            const std::lock_guard<std::mutex> locked(writes->lock);
            writes->deleted.append(Writes::Deleted{std::move(ids), std::move(undeleted)});
        }
        QMetaObject::invokeMethod(archive, &MeetingArchive::takeWriterResults, Qt::QueuedConnection);
    });
}

void MeetingArchive::deleteFilesNow(const QSet<QUuid> &ids)
{
    // No write of these meetings is under way (remove() waited for the live one), and deletions
    // handed to the writer before may run beside this one: a file already gone is no failure.
    QSet<QString> names;
    for (const QUuid &id : ids)
        names.insert(SavedMeeting::fileName(id));
    const QList<QUuid> undeleted = deleteMeetingFiles(*m_directory, ids.values());
    removeLeftovers(names);
    const QSet<QUuid> kept(undeleted.cbegin(), undeleted.cend());
    for (const QUuid &id : ids) {
        if (!kept.contains(id))
            m_undeleted.remove(id);
    }
    writeDeletions();
}

void MeetingArchive::removeLeftovers(const std::optional<QSet<QString>> &only)
{
    // Every write into the folder but the index's is over by now (the writer's too); an index write
    // under way on its own thread keeps its temporary file.
    removeLeftoverCopies(*m_directory, only, m_indexWriter.waitForDone(0));
}

bool MeetingArchive::writeDeletions()
{
    const QString path = QDir(*m_directory).filePath(kDeletionsName);
    if (m_undeleted.isEmpty()) {
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
            qCWarning(Log::session).noquote() << "the list of pending deletions could not be removed";
        return true;
    }
    // Written into the Meetings folder, which may not be there yet (nothing saved so far).
    if (!makeDirectory())
        return false;
    JsonWriter out;
    out.beginArray();
    for (const QUuid &id : std::as_const(m_undeleted))
        out.value(SavedMeeting::idText(id));
    out.endArray();
    if (const auto written = SafeFile::write(path, out.take()); !written.ok()) {
        qCCritical(Log::session).noquote()
            << QStringLiteral("the list of pending deletions could not be saved: %1")
                   .arg(written.error().message());
        return false;
    }
    return true;
}

void MeetingArchive::retryDeletions()
{
    const auto bytes = SafeFile::read(QDir(*m_directory).filePath(kDeletionsName), kMaxDeletionsSize);
    if (!bytes.ok() && bytes.error().kind == SafeFile::FileError::Kind::missing && m_undeleted.isEmpty())
        return;
    QSet<QUuid> noted = m_undeleted;
    if (bytes.ok()) {
        const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
        for (const QJsonValue &value : doc.array()) {
            // Only ids in the file-name form: nothing else in the folder is ever deleted from here.
            const QUuid id = QUuid::fromString(value.toString());
            if (!id.isNull() && SavedMeeting::idText(id) == value.toString())
                noted.insert(id);
        }
    }
    const QList<QUuid> stillThere = deleteMeetingFiles(*m_directory, noted.values());
    QSet<QUuid> undeleted(stillThere.cbegin(), stillThere.cend());
    if (!bytes.ok() && undeleted == m_undeleted)
        return;
    m_undeleted = std::move(undeleted);
    writeDeletions();
}

void MeetingArchive::purge(int days, const QDateTime &now)
{
    if (days < 1)
        return;
    const QDateTime cutoff = now.addSecs(-qint64(days) * kSecondsPerDay);
    QList<QUuid> old;
    for (const MeetingHeader &meeting : std::as_const(m_headers)) {
        if (meeting.start < cutoff)
            old.append(meeting.id);
    }
    if (!old.isEmpty())
        remove(old);
}

} // namespace daloro
