#pragma once

#include "core/MeetingLanguage.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

namespace daloro {

struct SavedMeeting;

// What the meeting lists show of an archived meeting, without its lines: a type of its own, so that
// no header can be taken for (and saved as) a whole meeting. A plain value, compared field by field.
struct MeetingHeader
{
    QUuid id;
    std::optional<QString> title;
    QDateTime start;
    QDateTime end;
    MeetingLanguage sourceLanguage = MeetingLanguage::japanese;
    MeetingLanguage targetLanguage = MeetingLanguage::english;
    // SavedMeeting::preview() of the meeting.
    QString preview;
    qint64 lineCount = 0;
    // Lines whose bookmark is set to true.
    qint64 bookmarkCount = 0;
    // The meeting carries a readable summary.
    bool hasSummary = false;
    // Items of the summary's forYouList(), what its page shows (the to-dos badge); 0 without one.
    qint64 forYouCount = 0;

    friend bool operator==(const MeetingHeader &, const MeetingHeader &) = default;

    [[nodiscard]] static MeetingHeader of(const SavedMeeting &meeting);
    // The title shown for a meeting without one: "Untitled meeting".
    [[nodiscard]] static QString untitledText();
};

} // namespace daloro

Q_DECLARE_METATYPE(daloro::MeetingHeader)
