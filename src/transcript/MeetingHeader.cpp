#include "transcript/MeetingHeader.h"

#include "transcript/SavedMeeting.h"

#include <QCoreApplication>

#include <algorithm>

namespace daloro {

MeetingHeader MeetingHeader::of(const SavedMeeting &meeting)
{
    MeetingHeader header;
    header.id = meeting.id;
    header.title = meeting.title;
    header.start = meeting.start;
    header.end = meeting.end;
    header.sourceLanguage = meeting.sourceLanguage;
    header.targetLanguage = meeting.targetLanguage;
    header.preview = meeting.preview();
    header.lineCount = meeting.lines.size();
    header.bookmarkCount =
        std::count_if(meeting.lines.cbegin(), meeting.lines.cend(),
                      [](const SavedMeeting::Line &line) { return line.bookmarked == true; });
    header.hasSummary = meeting.summary.has_value();
    // With three forYou texts but two forYouItems this gives 2, because forYouList() prefers the
    // items.
    header.forYouCount = meeting.summary ? meeting.summary->forYouList().size() : 0;
    return header;
}

// Translated at each call, so the text follows the language in use. The context is part of the
// lookup: another one would lose the existing translations.
QString MeetingHeader::untitledText()
{
    //: A meeting without a title, in the meeting lists and pages
    return QCoreApplication::translate("MeetingSidebar", "Untitled meeting");
}

} // namespace daloro
