// Feeds arbitrary bytes to the meeting-file decoder, as a damaged or hostile file in the history
// folder could. A file that decodes must survive the writer unchanged: writing it and reading the
// result back gives an equal meeting, and writing that again gives the same bytes. Any crash,
// sanitizer report or broken invariant below is a finding.

#include "transcript/SavedMeeting.h"

#include <cstdint>
#include <cstdlib>

using namespace daloro;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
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
