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

} // namespace

MeetingArchive::MeetingArchive(const std::optional<QString> &accountFolder, QObject *parent)
    : QObject(parent)
{
    setAccountFolder(accountFolder);
    load();
}

void MeetingArchive::setAccountFolder(const std::optional<QString> &accountFolder)
{
    std::optional<QString> directory;
    if (accountFolder)
        directory = QDir(*accountFolder).filePath(kFolderName);
    if (directory == m_directory)
        return;
    m_directory = std::move(directory);
    // A retry must never write one account's meeting into another account's folder.
    m_unwritten.clear();
    Q_EMIT directoryChanged();
}

void MeetingArchive::clear()
{
    if (m_meetings.isEmpty())
        return;
    m_meetings.clear();
    Q_EMIT meetingsChanged();
}

void MeetingArchive::sort()
{
    std::stable_sort(m_meetings.begin(), m_meetings.end(),
                     [](const SavedMeeting &a, const SavedMeeting &b) { return a.start > b.start; });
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
    QList<SavedMeeting> loaded;
    loaded.reserve(names.size());
    for (const QString &name : names) {
        const auto id = idOfFileName(name);
        if (!id)
            continue;
        // Links, pipes and devices are refused, and the size is checked before anything is read.
        const auto bytes = SafeFile::read(dir.filePath(name), kMaxFileSize);
        if (!bytes.ok()) {
            if (bytes.error().kind == SafeFile::FileError::Kind::tooLarge)
                qCWarning(Log::session).noquote() << "skipped a meeting file that is too large:" << name;
            continue;
        }
        auto meeting = SavedMeeting::fromJson(*bytes);
        if (meeting && meeting->id == *id)
            loaded.append(std::move(*meeting));
    }
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const SavedMeeting &a, const SavedMeeting &b) { return a.start > b.start; });
    if (loaded == m_meetings)
        return;
    m_meetings = std::move(loaded);
    Q_EMIT meetingsChanged();
}

void MeetingArchive::save(const SavedMeeting &meeting)
{
    const auto found = std::find_if(m_meetings.begin(), m_meetings.end(),
                                    [&](const SavedMeeting &m) { return m.id == meeting.id; });
    const bool unchanged = found != m_meetings.end() && *found == meeting;
    if (!unchanged) {
        if (found != m_meetings.end())
            *found = meeting;
        else
            m_meetings.prepend(meeting);
        Q_EMIT meetingsChanged();
        sort();
        Q_EMIT meetingsChanged();
    }
    if (!m_directory)
        return;
    if (!unchanged || m_unwritten.contains(meeting.id)) {
        if (write(meeting))
            m_unwritten.remove(meeting.id);
        else
            m_unwritten.insert(meeting.id);
    }
    retryUnwritten(meeting.id);
}

void MeetingArchive::retryUnwritten(const QUuid &except)
{
    const QSet<QUuid> pending = m_unwritten;
    for (const QUuid &id : pending) {
        if (id == except)
            continue;
        const auto it = std::find_if(m_meetings.cbegin(), m_meetings.cend(),
                                     [&](const SavedMeeting &m) { return m.id == id; });
        if (it == m_meetings.cend() || write(*it))
            m_unwritten.remove(id);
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

void MeetingArchive::remove(const QUuid &id)
{
    m_meetings.removeIf([&](const SavedMeeting &m) { return m.id == id; });
    m_unwritten.remove(id);
    Q_EMIT meetingsChanged();
    if (m_directory)
        QFile::remove(QDir(*m_directory).filePath(SavedMeeting::fileName(id)));
}

void MeetingArchive::purge(int days, const QDateTime &now)
{
    if (days < 1)
        return;
    const QDateTime cutoff = now.addSecs(-qint64(days) * kSecondsPerDay);
    const QList<SavedMeeting> meetings = m_meetings;
    for (const SavedMeeting &meeting : meetings) {
        if (meeting.start < cutoff)
            remove(meeting.id);
    }
}

} // namespace daloro
