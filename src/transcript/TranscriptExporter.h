#pragma once

#include "core/Clock.h"
#include "core/EnumText.h"
#include "transcript/MeetingSummary.h"
#include "transcript/Segment.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <array>
#include <functional>
#include <optional>

namespace daloro {

// Turns a meeting's lines into one Markdown or plain-text document and proposes its file name.
// Pure functions on values; showing dialogs, writing files and the clipboard belong to the callers.
// The same code serves the live meeting (the store's lines with its speaker names) and a saved one
// (its rebuilt lines and their lookup).
namespace TranscriptExporter {

enum class Format {
    markdown,
    plainText,
};

// Every format, in the order of the export menu.
[[nodiscard]] constexpr std::array<Format, 2> allFormats()
{
    return {Format::markdown, Format::plainText};
}

// The text of a format: "markdown" or "plainText".
constexpr std::array<EnumText<Format>, 2> enumTexts(Format)
{
    return {{{Format::markdown, u"markdown"}, {Format::plainText, u"plainText"}}};
}

// "Markdown" (never translated) or the localised "Plain Text".
[[nodiscard]] QString title(Format format);
// "md" or "txt".
[[nodiscard]] QString fileExtension(Format format);

// The speaker text of a line.
using SpeakerLabel = std::function<QString(const Segment &)>;

// "m:ss", or "h:mm:ss" from one hour on; whole seconds, never negative.
[[nodiscard]] QString durationText(const QDateTime &start, const QDateTime &end);
// The localised "Duration: …" line.
[[nodiscard]] QString durationLine(const QDateTime &end, const QDateTime &start);
// "Meeting 2026-10-06.md": the start's date in UTC (today's on `clock` when none).
[[nodiscard]] QString fileName(const std::optional<QDateTime> &start, Format format, const Clock &clock);
// The speaker part of a line, with "(asked you)" or "(mentioned you)" where it applies.
[[nodiscard]] QString lineLabel(const Segment &line, const SpeakerLabel &speakerLabel);

// The whole document, ending with a line feed. Times are shown in `timeZone` with the formats of
// the current locale. Without a start the first line's time heads it, without lines too `clock`'s.
[[nodiscard]] QString render(const QList<Segment> &lines, const std::optional<QDateTime> &start,
                             const std::optional<QDateTime> &end, Format format, const QTimeZone &timeZone,
                             const SpeakerLabel &speakerLabel, const std::optional<MeetingSummary> &summary,
                             const Clock &clock);

// Hashes the format's stored name.
[[nodiscard]] size_t qHash(Format format, size_t seed = 0) noexcept;

} // namespace TranscriptExporter

} // namespace daloro
