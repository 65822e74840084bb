#pragma once

#include "transcript/SavedMeeting.h"
#include "transcript/TranscriptExporter.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace daloro {

class Clock;

// A saved meeting as one export document: its lines with the speaker names saved with them, its
// start and end, and its summary. Shared by every view that exports or copies a saved meeting.
[[nodiscard]] QString renderSavedMeeting(const SavedMeeting &meeting, TranscriptExporter::Format format,
                                         const QTimeZone &zone, const Clock &clock);

// The Export menu's entries in format order: "Export as Markdown…", "Export as Plain Text…".
[[nodiscard]] QStringList exportMenuTitles();
// The format of the menu entry at `index`; none outside the menu.
[[nodiscard]] std::optional<TranscriptExporter::Format> exportFormatAt(int index);

} // namespace daloro
