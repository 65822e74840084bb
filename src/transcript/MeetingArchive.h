#pragma once

#include "transcript/MeetingHeader.h"
#include "transcript/SavedMeeting.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace daloro {

class MeetingFileScan;

// The meeting history of the account whose data is shown: the headers of its saved meetings, newest
// start first, backed by one file per meeting in the "Meetings" folder of the account's folder.
// Whole meetings are read only when asked for (loadMeeting); the archive holds few of them. Without
// a folder it keeps, replaces and deletes meetings in memory only.
//
// A header index beside the meetings (MeetingIndex) spares a start reading files that did not
// change since the last load; load() reads the others on every core and rewrites the index when
// it differed. Saves and deletes leave the index alone: the next load sees their files changed.
//
// Main thread only; every operation reads or writes its files synchronously and reports no error
// to its caller (failures are logged), but for the index: load() hands its write to a thread of the
// archive's own, one write at a time in the order asked, since syncing it to disk can take longer
// than the rest of a start (waitForIndexWrites(), a change of folder and the destructor wait for
// it). Files are written whole, synced and atomically with mode
// 0600, in folders of mode 0700 (loose folders are tightened). Only files named by their meeting's
// upper-case id are loaded, one per meeting; links are neither read nor written through, and a
// Meetings or account folder that is a link is not used. Loading never changes or deletes a file,
// also not one it cannot read, but the temporary copies an interrupted save left (one program runs
// per user, so any found then are stale); deleting a meeting deletes such copies of its file too.
//
// What exists only in memory stays there until it is on disk: a meeting whose write failed is held
// whole and written again at the next save() of any meeting (or saveUnsaved()), even when it has
// not changed since, until a write succeeds, it is deleted, or the folder changes. Meanwhile the
// archive is unsaved (unsaved(), isUnsaved(), with the last failure's reason), which the views show:
// quitting then would lose those meetings. The live meeting's last saved value
// (saveLive) is held too: the copy in its file has lost its fractions of a second and would never
// compare equal, so every autosave would rewrite it.
//
// The archive's writer, a thread of its own, takes the file work that would hold the main thread up:
// the live meeting's autosaves (syncing a long meeting to disk takes longer than a frame) and the
// deletions. saveLive() updates the list and the held value at once and hands a snapshot to the
// writer; a snapshot still waiting when the next arrives is replaced by it (the last one wins). The
// change's notice comes once the latest snapshot is on disk (or its write failed, which is logged
// and retried as any failed write), back on the main thread; saves of the live meeting that met a
// write under way share that one notice. remove() notes the meetings in the list of pending
// deletions beside them (synced) before it changes the list and notifies, so that a deletion lasts a
// crash: the writer then deletes the files in one pass and syncs the folder once, and the meetings
// whose file went leave the list; a file it cannot delete stays noted, and the next load() deletes
// whatever is noted (where the list cannot be written, a full disk, the files are deleted at once). The
// writer does its work in the order it is handed over; whatever else touches those files, or the folder,
// first waits for it: a synchronous save of the meeting being written (of any meeting while deletions are
// under way), load(), a change of folder, clear() and the destructor (so nothing is lost at quit).
//
// Each notice names the meeting when one save changed that one meeting alone (it may be new, or
// moved by a new start; the live meeting's autosaves sharing a notice are of one meeting): a
// listener may then rework that meeting's row only. Any other change (a load, a delete, a clear)
// names none, and the whole list may differ.
struct MeetingIndex;

class MeetingArchive : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<daloro::MeetingHeader> meetings READ meetings NOTIFY meetingsChanged)

public:
    // The folder below the account's folder that holds the meeting files.
    static constexpr QLatin1StringView kFolderName{"Meetings"};
    // Meeting files above this size are skipped unread. Ten hours of talk make a few megabytes.
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;
    // Whole meetings read from files that stay in memory (most recently used first).
    static constexpr qsizetype kCachedMeetings = 4;
    // Beside the meetings: the ids of meetings deleted whose file is not known to be gone yet.
    static constexpr QLatin1StringView kDeletionsName{"deletions.pending"};

    // Points the archive at `accountFolder` (none: memory only) and loads it.
    explicit MeetingArchive(const std::optional<QString> &accountFolder = std::nullopt,
                            QObject *parent = nullptr);
    // Waits for the index writes and the live meeting's writes started so far.
    ~MeetingArchive() override;

    [[nodiscard]] const QList<MeetingHeader> &meetings() const { return m_headers; }
    // The header of the listed meeting with that id.
    [[nodiscard]] std::optional<MeetingHeader> header(const QUuid &id) const;
    // The "Meetings" folder in use; none when the archive works in memory only.
    [[nodiscard]] const std::optional<QString> &directory() const { return m_directory; }

    // A change of account: the new account's folder, or none when nobody is signed in. Notifies
    // directoryChanged only when the folder changes; then forgets the meetings it held whole, after
    // waiting for an index write into the old folder to end (so that the folder can be moved or
    // deleted right after). Does not load or empty the list.
    void setAccountFolder(const std::optional<QString> &accountFolder);
    // Empties the list (notifies only when it held meetings).
    void clear();

    // Replaces the list with the readable meetings of the folder (and those held only in memory);
    // unreadable files are skipped and left alone. Without a folder, or when the folder cannot be
    // listed, the list stays as it is.
    void load();
    // Blocks until the index writes that load() started so far are done.
    void waitForIndexWrites();
    // Blocks until the writer has done what it was handed (the live meeting's file holds its last
    // saved value or its write failed; deleted files are gone or noted), and sends the notice the
    // live write owes before returning.
    void waitForWrites();
    // Whether the writer has work whose outcome is not taken yet (writesSettled() follows).
    [[nodiscard]] bool writing() const
    {
        return m_liveWritesDone != m_liveWritesAsked || m_deletionsPending > 0;
    }

    // Whether a meeting exists in memory only, its last write having failed; and why the last write
    // failed, one plain line from the system ("No space left on device"; empty while saved).
    [[nodiscard]] bool unsaved() const { return !m_unwritten.isEmpty(); }
    [[nodiscard]] const QString &unsavedReason() const { return m_unsavedReason; }
    [[nodiscard]] bool isUnsaved(const QUuid &id) const { return m_unwritten.contains(id); }
    // Writes every unsaved meeting again now (after what the writer has to do); true when none is
    // left unsaved.
    bool saveUnsaved();

    // The whole listed meeting with that id: from memory, or read again from its file with the
    // strict decoder. None when it is not listed, or its file is gone or no longer readable.
    [[nodiscard]] std::optional<SavedMeeting> loadMeeting(const QUuid &id);
    // Loads the meeting whole, lets `change` edit it and saves it. False, with nothing changed, when
    // the meeting cannot be loaded.
    bool update(const QUuid &id, const std::function<void(SavedMeeting &)> &change);

    // What the search reads of each listed meeting, in list order: the meeting itself when the
    // archive holds it (its file may say otherwise or be missing), else its file.
    struct ScanItem
    {
        QUuid id;
        std::optional<QString> title;
        QString path;
        std::optional<SavedMeeting> meeting;
    };
    // The listed meetings among `ids`, in list order.
    [[nodiscard]] QList<ScanItem> scanItems(const QSet<QUuid> &ids) const;

    // Every listed meeting's ScanItem, in list order, made on demand: taking the list costs a few
    // shared copies (a search key takes it, whatever the number of meetings), and each item is made
    // where it is read, on any thread. It keeps the list, folder and meetings held in memory as they
    // were when taken.
    class ScanList
    {
    public:
        [[nodiscard]] qsizetype size() const { return m_headers.size(); }
        [[nodiscard]] const QUuid &id(qsizetype i) const { return m_headers.at(i).id; }
        // The place of the meeting with that id; -1 when it is not in the list.
        [[nodiscard]] qsizetype indexOf(const QUuid &id) const;
        [[nodiscard]] ScanItem item(qsizetype i) const;

    private:
        friend class MeetingArchive;
        QList<MeetingHeader> m_headers;
        std::optional<QString> m_directory;
        std::optional<SavedMeeting> m_live;
        QHash<QUuid, SavedMeeting> m_held;
        QList<SavedMeeting> m_cache;
    };
    [[nodiscard]] ScanList scanList() const;

    // Inserts or replaces the meeting by id and writes its file; an unchanged meeting costs a
    // comparison (and at most one read of its file) unless an earlier write of it failed. Retries
    // earlier failed writes. A change notifies once, after the list is sorted and the copy stored.
    void save(const SavedMeeting &meeting);
    // save() of the live meeting, whose value the archive then holds until another meeting is the
    // live one, it is deleted or the folder changes. In a folder, its file is written on the live
    // writer's thread and a change notifies when that write is done (see above).
    void saveLive(const SavedMeeting &meeting);
    // Removes every meeting with that id and its file (on the writer's thread). The id is noted
    // beside the meetings until the file is gone: a crash meanwhile, or a file that cannot be
    // deleted (which is logged), leaves it to the next load(), which tries again and lists the
    // meeting no more.
    void remove(const QUuid &id);
    // The same for many meetings at once (Delete All): the list changes and notifies once.
    void remove(const QList<QUuid> &ids);
    // Deletes every meeting that started more than `days` days before `now` (one remove()); below 1
    // keeps all.
    void purge(int days, const QDateTime &now);

    // For tests: holds the writer, as a disk that does not answer would, until the hold is released
    // or goes; what is handed to the writer meanwhile waits, in order. Release it before the archive
    // goes (its destructor waits for the writer).
    class WriterHold
    {
    public:
        ~WriterHold() { release(); }
        void release();

    private:
        friend class MeetingArchive;
        WriterHold() = default;
        std::promise<void> m_release;
        bool m_released = false;
    };
    [[nodiscard]] std::unique_ptr<WriterHold> holdWriter();

Q_SIGNALS:
    // `only`: the one meeting a save changed, the rest of the list as it was; null when anything may
    // have changed.
    void meetingsChanged(const QUuid &only);
    void directoryChanged();
    // unsaved(), unsavedReason() or which meetings are unsaved changed.
    void unsavedChanged();
    // The writer's outcomes are all taken: writing() is false (also said when it already was).
    void writesSettled();

private:
    struct Writes;

    void store(const SavedMeeting &meeting, bool live);
    // Hands `meeting` to the live writer; owes a notice when `changed`.
    void writeLive(const SavedMeeting &meeting, bool changed);
    // On the main thread: what the writer finished; notifies for the latest live snapshot.
    void takeWriterResults();
    // Whether a snapshot of meeting `id` went to the live writer and its outcome is not taken yet.
    [[nodiscard]] bool liveWritePending(const QUuid &id) const;
    // Puts the header at `at`, the only one out of place, where a stable sort of the list would.
    void placeHeader(qsizetype at);
    [[nodiscard]] ScanItem scanItem(const MeetingHeader &header) const;
    [[nodiscard]] bool write(const SavedMeeting &meeting);
    [[nodiscard]] bool makeDirectory() const;
    // Starts writing `index` into the folder in use, on the index writer's thread.
    void writeIndex(MeetingIndex index);
    // Deletes the temporary files interrupted saves left in the folder: those of the files named in
    // `only`, or all; the index's only while no index write is under way.
    void removeLeftovers(const std::optional<QSet<QString>> &only);
    // Hands the deletion of the files of `ids` to the writer.
    void deleteFiles(const QSet<QUuid> &ids);
    // Deletes the files of `ids` here and now, after what the writer has to do.
    void deleteFilesNow(const QSet<QUuid> &ids);
    // Takes the deletions the writer finished: their files that went are noted no more.
    void takeDeletions();
    // Deletes the files of the deletions noted earlier; keeps noted those that fail again.
    void retryDeletions();
    // Writes the noted deletions beside the meetings, synced (none: no file); false when it failed.
    bool writeDeletions();
    void retryUnwritten(const QUuid &except);
    // Says unsavedChanged() when the unsaved meetings or the reason differ from what was said last.
    void reportUnsaved();
    // The meeting held in memory (live value, held, cached); none when only its file has it.
    [[nodiscard]] const SavedMeeting *inMemory(const QUuid &id) const;
    void cache(const SavedMeeting &meeting);
    void forget(const QUuid &id);

    QList<MeetingHeader> m_headers;
    std::optional<QString> m_directory;
    // Meetings that exist only in memory: every meeting without a folder, else those whose last
    // write failed (listed in m_unwritten).
    QHash<QUuid, SavedMeeting> m_held;
    QSet<QUuid> m_unwritten;
    // Why the last write failed (kept while a meeting is unsaved), and what was said last.
    QString m_unsavedReason;
    QSet<QUuid> m_reportedUnwritten;
    QString m_reportedReason;
    // The live meeting and its last saved value (none until it was saved since it became live).
    std::optional<QUuid> m_liveId;
    std::optional<SavedMeeting> m_live;
    // Meetings of the current folder deleted from the list whose file is not known to be gone: handed
    // to the writer, or their deletion failed. Noted in the folder too (kDeletionsName).
    QSet<QUuid> m_undeleted;
    // Meetings read from their files or last written, most recently used first.
    QList<SavedMeeting> m_cache;
    // The fast reading of the files of meetings being opened, made on the first open: it keeps its
    // parser's memory (a few times the largest file opened) from one open to the next.
    std::unique_ptr<MeetingFileScan> m_openScan;
    // One thread, writing the index files load() hands it in order; its tasks own what they use.
    QThreadPool m_indexWriter;
    // What waits for the writer and what it finished, shared with it.
    std::shared_ptr<Writes> m_writes;
    // Deletions handed to the writer whose outcome is not taken yet.
    int m_deletionsPending = 0;
    // The number of the last snapshot handed to the live writer, of the last one whose outcome was
    // taken, and the meeting of the last one.
    quint64 m_liveWritesAsked = 0;
    quint64 m_liveWritesDone = 0;
    QUuid m_liveWriteId;
    // A change saved live that the listeners are not told of yet.
    bool m_liveNoticeOwed = false;
    // One thread, doing the work handed to it in order.
    QThreadPool m_writer;
};

} // namespace daloro
