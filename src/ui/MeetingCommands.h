#pragma once

#include "transcript/TranscriptExporter.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace daloro {

// What the meeting views ask of the composition root, which owns the selection and the rules of
// renaming and deleting (the views sit below it and cannot call it directly). Every member is set
// by the program; tests set what they watch. Main thread.
struct MeetingCommands
{
    // The meeting the transcript window shows: none (or the live meeting's id) for the live one.
    std::function<void(const std::optional<QUuid> &)> select;
    // Trims the title; an empty one makes the meeting untitled.
    std::function<void(const QUuid &, const QString &)> rename;
    // Whether `remove` would delete this meeting now (the live meeting's copy only while the
    // session rests).
    std::function<bool(const QUuid &)> canDelete;
    // Deletes the meetings it may, the archive changing once; true when one was spared.
    std::function<bool(const QList<QUuid> &)> remove;
    // Flips the bookmark of line `index` of a saved meeting.
    std::function<void(const QUuid &, qsizetype)> toggleBookmark;
    // Asks where to save a rendered export and writes it (the start names the file).
    std::function<void(const QString &text, const std::optional<QDateTime> &start,
                       TranscriptExporter::Format format)>
        saveToFile;
};

// A meeting id as the views hand it back; none for an empty or malformed text.
[[nodiscard]] inline std::optional<QUuid> meetingIdFrom(const QString &text)
{
    const QUuid id(text);
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

} // namespace daloro
