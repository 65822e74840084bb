#include "transcript/MeetingArchive.h"

#include "core/Log.h"
#include "core/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace daloro {

namespace {

constexpr qint64 kSecondsPerDay = 86400;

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

// The meeting in the file of `id` in `folder` when it is readable and holds that meeting.
std::optional<SavedMeeting> readMeetingFile(const QString &folder, const QUuid &id)
{
    const QString name = SavedMeeting::fileName(id);
    // Links, pipes and devices are refused, and the size is checked before anything is read.
    const auto bytes = SafeFile::read(QDir(folder).filePath(name), MeetingArchive::kMaxFileSize);
    if (!bytes.ok()) {
        if (bytes.error().kind == SafeFile::FileError::Kind::tooLarge)
            qCWarning(Log::session).noquote() << "skipped a meeting file that is too large:" << name;
        return std::nullopt;
    }
    auto meeting = SavedMeeting::fromJson(*bytes);
    if (!meeting || meeting->id != id)
        return std::nullopt;
    return meeting;
}

bool newerFirst(const MeetingHeader &a, const MeetingHeader &b)
{
    return a.start > b.start;
}

} // namespace

MeetingArchive::MeetingArchive(const std::optional<QString> &accountFolder, QObject *parent)
    : QObject(parent)
{
    setAccountFolder(accountFolder);
    load();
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
    m_directory = std::move(directory);
    // A retry must never write one account's meeting into another account's folder, and no meeting
    // of one folder may be taken for the file of another.
    m_unwritten.clear();
    m_held.clear();
    m_live.reset();
    m_liveId.reset();
    m_cache.clear();
    Q_EMIT directoryChanged();
}

void MeetingArchive::clear()
{
    m_held.clear();
    m_unwritten.clear();
    m_live.reset();
    m_liveId.reset();
    m_cache.clear();
    if (m_headers.isEmpty())
        return;
    m_headers.clear();
    Q_EMIT meetingsChanged();
}

void MeetingArchive::sort()
{
    std::stable_sort(m_headers.begin(), m_headers.end(), newerFirst);
}

void MeetingArchive::load()
{
    if (!m_directory)
        return;
    const QFileInfo folder(*m_directory);
    if (!folder.exists() && !folder.isSymLink())
        return;
    // Tightens folders left loose by an older version or by hand; a link is never followed.
    if (!makeDirectory())
        return;
    const QDir dir(*m_directory);
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    if (names.isEmpty() && !dir.isReadable())
        return;
    // Files may have changed since they were read.
    m_cache.clear();
    QList<MeetingHeader> loaded;
    loaded.reserve(names.size() + m_held.size());
    for (const QString &name : names) {
        const auto id = idOfFileName(name);
        if (!id || m_held.contains(*id) || (m_live && m_live->id == *id))
            continue;
        if (const auto meeting = readMeetingFile(*m_directory, *id))
            loaded.append(MeetingHeader::of(*meeting));
    }
    // What is held in memory is newer than its file, or has none.
    for (const SavedMeeting &meeting : std::as_const(m_held))
        loaded.append(MeetingHeader::of(meeting));
    if (m_live && !m_held.contains(m_live->id)) {
        if (names.contains(SavedMeeting::fileName(m_live->id)))
            loaded.append(MeetingHeader::of(*m_live));
        else
            m_live.reset(); // deleted behind the archive's back: its value is no comparison base
    }
    std::stable_sort(loaded.begin(), loaded.end(), newerFirst);
    if (loaded == m_headers)
        return;
    m_headers = std::move(loaded);
    Q_EMIT meetingsChanged();
}

const SavedMeeting *MeetingArchive::inMemory(const QUuid &id) const
{
    if (m_live && m_live->id == id)
        return &*m_live;
    if (const auto held = m_held.constFind(id); held != m_held.cend())
        return &*held;
    const auto cached =
        std::find_if(m_cache.cbegin(), m_cache.cend(), [&](const SavedMeeting &m) { return m.id == id; });
    return cached != m_cache.cend() ? &*cached : nullptr;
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
    auto meeting = readMeetingFile(*m_directory, id);
    if (meeting)
        cache(*meeting);
    return meeting;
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
        // The previous live meeting is on disk (or held); its exact value stays close for a while.
        if (m_live && !m_held.contains(m_live->id))
            cache(*m_live);
        m_live.reset();
        m_liveId = meeting.id;
    }
    save(meeting);
}

void MeetingArchive::save(const SavedMeeting &meeting)
{
    const bool listed = header(meeting.id).has_value();
    std::optional<SavedMeeting> stored;
    if (m_live && m_live->id == meeting.id)
        stored = listed ? std::optional<SavedMeeting>(*m_live) : std::nullopt;
    else if (listed)
        stored = loadMeeting(meeting.id);
    const bool unchanged = stored && *stored == meeting;
    if (!unchanged) {
        const MeetingHeader header = MeetingHeader::of(meeting);
        const auto found = std::find_if(m_headers.begin(), m_headers.end(),
                                        [&](const MeetingHeader &h) { return h.id == meeting.id; });
        if (found != m_headers.end())
            *found = header;
        else
            m_headers.prepend(header);
        Q_EMIT meetingsChanged();
        sort();
        Q_EMIT meetingsChanged();
    }
    if (m_liveId == meeting.id) {
        m_live = meeting;
        m_cache.removeIf([&](const SavedMeeting &m) { return m.id == meeting.id; });
    } else if (!m_directory || m_held.contains(meeting.id))
        m_held.insert(meeting.id, meeting);
    else
        cache(meeting);
    if (!m_directory)
        return;
    if (!unchanged || m_unwritten.contains(meeting.id)) {
        if (write(meeting)) {
            m_unwritten.remove(meeting.id);
            m_held.remove(meeting.id);
        } else {
            m_unwritten.insert(meeting.id);
            m_held.insert(meeting.id, meeting);
        }
    }
    retryUnwritten(meeting.id);
}

void MeetingArchive::retryUnwritten(const QUuid &except)
{
    const QSet<QUuid> pending = m_unwritten;
    for (const QUuid &id : pending) {
        if (id == except)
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
    // The account's folder and its Meetings folder are private; neither may be a link that would
    // lead the archive's reads and writes elsewhere.
    for (const QString &folder : {QFileInfo(*m_directory).path(), *m_directory}) {
        if (auto made = SafeFile::makePrivateFolder(folder); !made.ok()) {
            qCCritical(Log::session).noquote()
                << QStringLiteral("the meetings folder cannot be used: %1").arg(made.error().message());
            return false;
        }
    }
    return true;
}

bool MeetingArchive::write(const SavedMeeting &meeting)
{
    if (!makeDirectory())
        return false;
    const auto written =
        SafeFile::write(QDir(*m_directory).filePath(SavedMeeting::fileName(meeting.id)), meeting.toJson());
    if (written.ok())
        return true;
    qCCritical(Log::session).noquote()
        << QStringLiteral("saving the transcript failed: %1").arg(written.error().message());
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
    forget(id);
    Q_EMIT meetingsChanged();
    if (m_directory)
        QFile::remove(QDir(*m_directory).filePath(SavedMeeting::fileName(id)));
}

void MeetingArchive::purge(int days, const QDateTime &now)
{
    if (days < 1)
        return;
    const QDateTime cutoff = now.addSecs(-qint64(days) * kSecondsPerDay);
    const QList<MeetingHeader> meetings = m_headers;
    for (const MeetingHeader &meeting : meetings) {
        if (meeting.start < cutoff)
            remove(meeting.id);
    }
}

} // namespace daloro
