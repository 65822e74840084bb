#pragma once

#include "transcript/MeetingHeader.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace daloro {

class TextFold;

// Fast reading of meeting files where whole meetings are not needed: the headers of a folder being
// indexed and the lines a search looks through. The strict decoder (SavedMeeting::fromJson) stays
// the reader of whole meetings and has the last word: header() accepts only files it has checked to
// be readable by the strict decoder's rules, and refuses everything unusual (a repeated key, a
// summary it cannot read) so that the caller asks the strict decoder.
//
// One object per thread: it keeps its parser's memory from file to file.
class MeetingFileScan
{
public:
    MeetingFileScan();
    ~MeetingFileScan();
    MeetingFileScan(const MeetingFileScan &) = delete;
    MeetingFileScan &operator=(const MeetingFileScan &) = delete;

    // The header of the meeting in a file's bytes; none when this reading refuses them.
    [[nodiscard]] std::optional<MeetingHeader> header(const QByteArray &bytes);

    // Whether the translation or the original of some line of the file contains `needle`; false
    // for bytes that are no meeting file.
    [[nodiscard]] bool anyLineContains(const QByteArray &bytes, const TextFold &needle);

private:
    struct Parser;
    std::unique_ptr<Parser> m_parser;
};

} // namespace daloro
