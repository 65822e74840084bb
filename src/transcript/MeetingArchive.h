#pragma once

#include "transcript/SavedMeeting.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace daloro {

// The meeting history of the account whose data is shown: the saved meetings in memory, newest
// start first, backed by one file per meeting in the "Meetings" folder of the account's folder.
// Without a folder it keeps, replaces and deletes meetings in memory only.
//
// Main thread only; every operation reads or writes its files synchronously and reports no error
// to its caller (failures are logged). Files are written whole, synced and atomically with mode
// 0600, in folders of mode 0700 (loose folders are tightened). Only files named by their meeting's
// upper-case id are loaded, one per meeting; links are neither read nor written through, and a
// Meetings or account folder that is a link is not used. Loading never changes or deletes a file,
// also not one it cannot read.
//
// A failed write is remembered: the meeting is written again at the next save() of any meeting,
// even when it has not changed since, until a write succeeds, it is deleted, or the folder changes.
class MeetingArchive : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<daloro::SavedMeeting> meetings READ meetings NOTIFY meetingsChanged)

public:
    // The folder below the account's folder that holds the meeting files.
    static constexpr QLatin1StringView kFolderName{"Meetings"};
    // Meeting files above this size are skipped unread. Ten hours of talk make a few megabytes.
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

    // Points the archive at `accountFolder` (none: memory only) and loads it.
    explicit MeetingArchive(const std::optional<QString> &accountFolder = std::nullopt,
                            QObject *parent = nullptr);

    [[nodiscard]] const QList<SavedMeeting> &meetings() const { return m_meetings; }
    // The "Meetings" folder in use; none when the archive works in memory only.
    [[nodiscard]] const std::optional<QString> &directory() const { return m_directory; }

    // A change of account: the new account's folder, or none when nobody is signed in. Notifies
    // directoryChanged only when the folder changes. Does not load or empty the list.
    void setAccountFolder(const std::optional<QString> &accountFolder);
    // Empties the list (notifies only when it held meetings).
    void clear();

    // Replaces the list with the readable meetings of the folder; unreadable files are skipped and
    // left alone. Without a folder, or when the folder cannot be listed, the list stays as it is.
    void load();
    // Inserts or replaces the meeting by id and writes its file; an unchanged meeting costs a
    // comparison only (unless an earlier write of it failed). Retries earlier failed writes.
    void save(const SavedMeeting &meeting);
    // Removes every meeting with that id and its file; a file that cannot be deleted is ignored.
    void remove(const QUuid &id);
    // Deletes every meeting that started more than `days` days before `now`; below 1 keeps all.
    void purge(int days, const QDateTime &now);

Q_SIGNALS:
    void meetingsChanged();
    void directoryChanged();

private:
    void sort();
    [[nodiscard]] bool write(const SavedMeeting &meeting);
    [[nodiscard]] bool makeDirectory() const;
    void retryUnwritten(const QUuid &except);

    QList<SavedMeeting> m_meetings;
    std::optional<QString> m_directory;
    // Meetings of the current folder whose last write failed.
    QSet<QUuid> m_unwritten;
};

} // namespace daloro
