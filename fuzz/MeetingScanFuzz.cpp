// Feeds arbitrary bytes to the fast reading of meeting files (the index's headers, the search's
// lines, the meetings opened) beside the strict decoder. Whatever the fast reading takes, the
// strict decoder must take too, with the same header and the same meeting: otherwise the list
// would show a meeting that does not open, or show or open it otherwise. And neither reading may
// crash on any bytes.

#include "FuzzCheck.h"
#include "core/TextFold.h"
#include "transcript/MeetingFileScan.h"
#include "transcript/SavedMeeting.h"

#include <cstdint>

using namespace daloro;
using daloro::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::input(data, size);
    MeetingFileScan scan;
    const std::optional<MeetingHeader> header = scan.header(input);
    const std::optional<SavedMeeting> meeting = SavedMeeting::fromJson(input);
    if (header) {
        check(meeting.has_value());
        check(MeetingHeader::of(*meeting) == *header);
    }
    // A meeting the fast reading opens is the one the strict decoder opens.
    if (const std::optional<SavedMeeting> fast = scan.meeting(input)) {
        check(meeting.has_value());
        check(*fast == *meeting);
    }
    // A line the strict decoder finds is found by the search's reading too.
    const TextFold needle(u"e");
    bool strictFinds = false;
    if (meeting) {
        for (const SavedMeeting::Line &line : meeting->lines)
            strictFinds = strictFinds || needle.isIn(line.translation) || needle.isIn(line.original);
    }
    // Its answer, where it gives one, is the strict decoder's; a file the fast header takes gets one.
    const std::optional<bool> scanFinds = scan.anyLineContains(input, needle);
    if (meeting && scanFinds)
        check(*scanFinds == strictFinds);
    if (header)
        check(scanFinds.has_value());

    // The quick test before the search's parse never says no where a line holds the needle: a
    // needle cut from a line's text (so always there) is looked for in the whole file.
    if (meeting && !meeting->lines.isEmpty()) {
        const SavedMeeting::Line &line =
            meeting->lines.at(qsizetype(size % std::size_t(meeting->lines.size())));
        const QString &text = size % 2 ? line.original : line.translation;
        const QString cut = text.mid(qsizetype(size % 7), 1 + qsizetype(size % 5));
        const TextFold piece(cut);
        // (A cut through a surrogate pair may not be there.)
        if (!piece.isIn(text))
            return 0;
        check(scan.anyLineContains(input, piece).value_or(true));
        if (!input.contains("\\u"))
            check(piece.mayBeInUtf8(std::string_view(input.constData(), std::size_t(input.size()))) ||
                  piece.needle().find_first_of(u"\"\\/\b\f\n\r\t") != std::u16string::npos);
    }
    return 0;
}
