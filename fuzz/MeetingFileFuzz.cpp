// Feeds arbitrary bytes to the meeting-file decoder, as a damaged or hostile file in the history
// folder could. A file that decodes must survive the writer unchanged: writing it and reading the
// result back gives an equal meeting, and writing that again gives the same bytes. Any crash,
// sanitizer report or broken invariant below is a finding.

#include "FuzzCheck.h"
#include "transcript/SavedMeeting.h"

#include <cstdint>

using namespace daloro;
using daloro::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::input(data, size);
    const std::optional<SavedMeeting> meeting = SavedMeeting::fromJson(input);
    if (!meeting)
        return 0;
    const QByteArray written = meeting->toJson();
    const std::optional<SavedMeeting> reread = SavedMeeting::fromJson(written);
    check(reread.has_value());
    check(*reread == *meeting);
    check(reread->toJson() == written);
    (void)meeting->preview();
    if (meeting->summary)
        (void)meeting->summary->markdownText();
    return 0;
}
