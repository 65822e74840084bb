#include "transcript/MeetingArchive.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace daloro {

namespace {

constexpr QFile::Permissions kFolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kFileMode = QFile::ReadOwner | QFile::WriteOwner;
constexpr qint64 kSecondsPerDay = 86400;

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
    const QDir dir(*m_directory);
    if (!dir.exists())
        return;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    QList<SavedMeeting> loaded;
    loaded.reserve(entries.size());
    for (const QFileInfo &entry : entries) {
        // Only regular files (or links to them): a pipe or a device named like a meeting file would
        // make the read below wait for ever or never end.
        if (entry.suffix() != QLatin1String("json") || !entry.isFile())
            continue;
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            continue;
        if (auto meeting = SavedMeeting::fromJson(bytes))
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

bool MeetingArchive::makeDirectory(QString *error) const
{
    // Create each missing folder with mode 0700; QDir::mkpath would use the default mode.
    QStringList missing;
    QString path = QDir::cleanPath(*m_directory);
    while (!QFileInfo::exists(path)) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    for (const QString &folder : std::as_const(missing)) {
        if (!QDir().mkdir(folder, kFolderMode) && !QFileInfo(folder).isDir()) {
            *error = QStringLiteral("cannot create the folder");
            return false;
        }
    }
    if (!QFileInfo(*m_directory).isDir()) {
        *error = QStringLiteral("the meetings folder is not a folder");
        return false;
    }
    return true;
}

bool MeetingArchive::write(const SavedMeeting &meeting)
{
    QString error;
    if (makeDirectory(&error)) {
        QSaveFile file(QDir(*m_directory).filePath(SavedMeeting::fileName(meeting.id)));
        if (file.open(QIODevice::WriteOnly) && file.setPermissions(kFileMode)) {
            const QByteArray bytes = meeting.toJson();
            if (file.write(bytes) == bytes.size() && file.commit())
                return true;
        }
        error = file.errorString();
        file.cancelWriting();
    }
    qCCritical(Log::session).noquote() << QStringLiteral("saving the transcript failed: %1").arg(error);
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
