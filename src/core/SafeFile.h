#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

// Reading and writing the application's own files so that a full disk, a link planted in a folder
// or a file of absurd size can neither lose data nor reach outside the folder:
//     if (auto written = SafeFile::write(path, bytes); !written.ok())
//         qCCritical(Log::session) << "saving failed:" << written.error().message();
//
// Any thread; each call works on its own file descriptors and holds no state.
namespace daloro::SafeFile {

struct FileError
{
    enum class Kind {
        // The path does not exist (reading).
        missing,
        // The path, or the folder it should be written into, is a symbolic link.
        link,
        // The path is there but is not a regular file (a folder, a pipe, a device) or, for a
        // folder, not a folder.
        notRegular,
        // Larger than the reader's bound.
        tooLarge,
        // The system refused; `code` holds errno.
        system,
    };
    Kind kind = Kind::system;
    int code = 0;

    // One plain English line for the log ("No space left on device", "is a symbolic link").
    [[nodiscard]] QString message() const;
    bool operator==(const FileError &) const = default;
};

// Replaces (or creates) `path` with exactly `bytes`, mode 0600. The bytes go to a new file beside
// it, are written unbuffered, synced and checked, and only then renamed over the old file: on any
// failure (a full disk, a file size limit) the old file is left as it was and the new one removed.
// Refuses a `path` that is a symbolic link or not a regular file, and a folder that is a link.
//
// The new file has no name while it is written (O_TMPFILE): it is named ".<name>.<random>.tmp" only
// just before the rename, so a crash or a kill leaves a copy behind only in that instant, or on a
// file system without unnamed files, where the temporary file is named from the start.
[[nodiscard]] Result<void, FileError> write(const QString &path, QByteArrayView bytes);

// Writes `bytes` whole into the file open at `fd` (at its offset), then syncs it; the system's
// error where a write or the sync fails. For a caller that has its own file to fill before its own
// commit.
[[nodiscard]] Result<void, FileError> writeAndSync(int fd, QByteArrayView bytes);

// Whether a folder entry has the name of a temporary file of write() (".<name>.<random>.tmp").
[[nodiscard]] bool isLeftover(QStringView entry);

// Deletes the temporary files write() left in the folder `path` when a crash ended it: regular
// files named as isLeftover() says whose target name `ours` accepts (every one without `ours`).
// Only for folders no write() works in at the time (one program runs per user, so those found then
// are stale). Never follows a link; a missing folder has none. Gives how many it deleted.
Result<int, FileError> removeLeftovers(const QString &path,
                                       const std::function<bool(QStringView target)> &ours = {});

// The whole content of the regular file `path` when it holds at most `maxBytes` bytes. Never
// follows a link, never waits on a pipe or device, and checks the size before reading anything.
[[nodiscard]] Result<QByteArray, FileError> read(const QString &path, qint64 maxBytes);

// The same into `buffer`, for readers of many files: its memory is kept from call to call (when
// nothing else shares it), and past the content it has at least `room` bytes of capacity, zeroed,
// for parsers that read ahead of the end. On failure `buffer` is left empty.
[[nodiscard]] Result<void, FileError> read(const QString &path, qint64 maxBytes, QByteArray &buffer,
                                           qsizetype room = 0);

// The names of everything in the folder `path` but "." and "..", in no particular order, read
// straight from the folder (no file is looked at: the caller checks each one it uses). Refuses a
// `path` that is a symbolic link or not a folder.
[[nodiscard]] Result<QStringList, FileError> list(const QString &path);

// Makes `path` a folder only its user can use: missing folders along the way are created with mode
// 0700, and an existing last folder that the user owns is tightened to 0700. Refuses a last folder
// that is a symbolic link or not a folder.
[[nodiscard]] Result<void, FileError> makePrivateFolder(const QString &path);

// Writes a file the user chose in a save dialog (an export): as write(), into the folder the user
// picked (a link on the way to it is followed, since the user chose it; the file itself must not be
// one), after sweeping leftovers an interrupted write of the same name left beside it. The error is
// one plain sentence for the user ("No space left on device.").
[[nodiscard]] Result<void, QString> writeChosen(const QString &path, QByteArrayView bytes);

} // namespace daloro::SafeFile
