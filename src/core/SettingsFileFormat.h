#pragma once

#include "core/SafeFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSettings>

#include <memory>
#include <optional>

// The settings file's format: the INI text that QSettings' native format keeps on Linux, written
// and read by the program itself, so that a write that does not reach the disk whole is never
// committed.
//
// QSettings writes its file through a QSaveFile and judges the write by neither the counts of its
// writes nor the last buffered block, which the save file flushes only as it commits: on a nearly
// full disk a short write and a failed last flush go unseen, the cut copy is renamed over the file,
// and status() is NoError. The writer of this format writes the whole text itself, checks every
// count and syncs the copy before it returns; on any failure it returns false, so QSettings removes
// the copy and keeps the old file whole, keeps its changes pending (the next sync of any QSettings
// on the file writes them again) and sets status() AccessError.
//
// Every QSettings that writes the file must be opened in format(): QSettings objects on one file
// share its pending changes, and each writes them with its own format's writer when it is made,
// synced, or goes (and after every setValue, on a later turn of the event loop).
//
//     QSettings store(path, SettingsFileFormat::format());
//
// The text is the one QSettings' IniFormat and NativeFormat write and read (the escaping of keys
// and values, [General] for keys outside a group, @ByteArray(), @Variant(), lists, quotes,
// comments): a file either writes reads the same through the other. Keys go in QString order, as
// QSettings writes a new file.
//
// Any thread, as QSettings.
namespace daloro::SettingsFileFormat {

// The largest file the reader takes: a larger one reads as unreadable (no values).
inline constexpr qint64 kMaxFileSize = 8 * 1024 * 1024;

// The format, registered with QSettings on first use.
[[nodiscard]] QSettings::Format format();

// The user's settings file of this application, as QSettings(QObject *) finds it (under the
// organisation's and the application's names), opened in format(): for reading the developer
// switches that nothing else keeps.
[[nodiscard]] std::unique_ptr<QSettings> openUserSettings();

// The text of `values` (keys as QSettings keeps them, "group/key"), as QSettings writes it.
[[nodiscard]] QByteArray toText(const QSettings::SettingsMap &values);
// The values QSettings reads from `text`. Lines it cannot read are passed over, as QSettings does.
[[nodiscard]] QSettings::SettingsMap fromText(QByteArrayView text);

// Why the last write of a settings file made on this thread failed, when the writer met the
// failure (the system's error); none after a write that worked, or when QSettings failed before it
// called the writer (the file's lock, its temporary copy). Clears it.
[[nodiscard]] std::optional<SafeFile::FileError> takeWriteFailure();

} // namespace daloro::SettingsFileFormat
