#pragma once

#include "transcript/MeetingHeader.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>

namespace daloro {

// The cache of meeting headers kept beside the meeting files, so that a start need not read every
// meeting: one entry per meeting file with the file's size, modification time (nanoseconds) and
// inode when it was read, and what was read (the header, or none for a file that did not decode).
// An entry counts only while all three still match the file. The file is the archive's own:
// written with the file rules, read size-bounded and strictly; a damaged one reads as none and is
// rebuilt from the meeting files.
struct MeetingIndex
{
    // Not "*.json": readers of the folder take those for meetings.
    static constexpr QLatin1StringView kFileName{"headers.index"};
    static constexpr qint64 kMaxFileSize = 32 * 1024 * 1024;

    struct Stamp
    {
        qint64 size = 0;
        qint64 modifiedNs = 0;
        quint64 inode = 0;

        friend bool operator==(const Stamp &, const Stamp &) = default;
    };

    struct Entry
    {
        Stamp stamp;
        // None: the file did not decode when it was read (it is not read again until it changes).
        std::optional<MeetingHeader> header;

        friend bool operator==(const Entry &, const Entry &) = default;
    };

    QHash<QUuid, Entry> entries;

    friend bool operator==(const MeetingIndex &, const MeetingIndex &) = default;

    // The stamp of the regular file at `path`, not following a link; none for anything else.
    [[nodiscard]] static std::optional<Stamp> stampOf(const QString &path);

    [[nodiscard]] QByteArray toJson() const;
    // None when anything in it is missing, mistyped or of another version.
    [[nodiscard]] static std::optional<MeetingIndex> fromJson(const QByteArray &json);
};

} // namespace daloro
