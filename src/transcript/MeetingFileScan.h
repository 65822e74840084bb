#pragma once

#include "core/SafeFile.h"
#include "transcript/MeetingHeader.h"
#include "transcript/SavedMeeting.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace daloro {

class TextFold;

// Fast reading of meeting files: the headers of a folder being indexed, the lines a search looks
// through, and whole meetings being opened. The strict decoder (SavedMeeting::fromJson) has the
// last word: header() and meeting() accept only files they have checked to be readable by the
// strict decoder's rules, and refuse everything unusual (a repeated key, a summary they cannot
// read) so that the caller asks the strict decoder.
//
// One object per thread: it keeps its parser's memory, and the buffer read() reads files into,
// from file to file.
class MeetingFileScan
{
public:
    MeetingFileScan();
    ~MeetingFileScan();
    MeetingFileScan(const MeetingFileScan &) = delete;
    MeetingFileScan &operator=(const MeetingFileScan &) = delete;

    // Reads the file at `path` with the file rules (SafeFile::read) into this object's buffer,
    // replacing what the last read read; bytes() are the file's bytes (empty after a failure).
    // header() and anyLineContains() parse bytes() where they are, other bytes from a copy.
    [[nodiscard]] Result<void, SafeFile::FileError> read(const QString &path, qint64 maxBytes);
    [[nodiscard]] const QByteArray &bytes() const { return m_bytes; }

    // The header of the meeting in a file's bytes; none when this reading refuses them.
    [[nodiscard]] std::optional<MeetingHeader> header(const QByteArray &bytes);
    // The whole meeting in a file's bytes, equal to what the strict decoder makes of them; none
    // when this reading refuses them (the strict decoder then decides, and logs what it must).
    [[nodiscard]] std::optional<SavedMeeting> meeting(const QByteArray &bytes);

    // Whether the translation or the original of some line of the file contains `needle`; none
    // when this reading refuses the bytes (the strict decoder then decides: it takes some files
    // the parser does not, and reads a repeated key otherwise). An answer holds for the lines the
    // strict decoder reads; for bytes that are no meeting file it may be either.
    [[nodiscard]] std::optional<bool> anyLineContains(const QByteArray &bytes, const TextFold &needle);

private:
    struct Parser;

    std::unique_ptr<Parser> m_parser;
    QByteArray m_bytes;
};

} // namespace daloro
