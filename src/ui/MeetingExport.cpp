/*
 * Renders a saved meeting as a document and links the Export menu to the formats. Titles and
 * lookup both follow the order of allFormats(), so a menu entry's position is also its format's
 * index.
 */
#include "ui/MeetingExport.h"

#include <QCoreApplication>

namespace daloro {

QString renderSavedMeeting(const SavedMeeting &meeting, TranscriptExporter::Format format,
                           const QTimeZone &zone, const Clock &clock)
{
    // Rebuilt once and kept, so the lines and the speaker names passed on belong together.
    const SavedMeeting::Rebuilt rebuilt = meeting.segments();
    return TranscriptExporter::render(rebuilt.segments, meeting.start, meeting.end, format, zone,
                                      rebuilt.speakerName, meeting.summary, clock);
}

QStringList exportMenuTitles()
{
    QStringList titles;
    for (const TranscriptExporter::Format format : TranscriptExporter::allFormats())
        //: An entry of a meeting's Export menu; the argument is a format (Markdown, Plain Text)
        titles.append(QCoreApplication::translate("MeetingExport", "Export as %1…")
                          .arg(TranscriptExporter::title(format)));
    return titles;
}

std::optional<TranscriptExporter::Format> exportFormatAt(int index)
{
    const auto formats = TranscriptExporter::allFormats();
    // The size itself is already outside: with two formats, 0 and 1 pass and 2 gives none.
    if (index < 0 || std::size_t(index) >= formats.size())
        return std::nullopt;
    return formats.at(std::size_t(index));
}

} // namespace daloro
