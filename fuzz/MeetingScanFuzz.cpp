// Feeds arbitrary bytes to the fast reading of meeting files (the index's headers and the search's
// lines) beside the strict decoder. Whatever the fast reading takes, the strict decoder must take
// too, with the same header: otherwise the list would show a meeting that does not open, or show
// it other than it opens. And neither reading may crash on any bytes.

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
    // A line the strict decoder finds is found by the search's reading too.
    const TextFold needle(u"e");
    bool strictFinds = false;
    if (meeting) {
        for (const SavedMeeting::Line &line : meeting->lines)
            strictFinds = strictFinds || needle.isIn(line.translation) || needle.isIn(line.original);
    }
    const bool scanFinds = scan.anyLineContains(input, needle);
    if (header)
        check(scanFinds == strictFinds);
    return 0;
}
