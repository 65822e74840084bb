#pragma once

#include "core/TextFold.h"
#include "core/TimeTexts.h"
#include "transcript/MeetingHeader.h"
#include "transcript/SavedMeeting.h"
#include "ui/KeyedListModel.h"
#include "ui/MeetingCommands.h"
#include "ui/TranscriptViewModel.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace daloro {

class AppSettings;
class Clock;
class MeetingArchive;
class MeetingSummaryPage;
class SessionController;

namespace savedpage {

// One shown line of a saved meeting, by its index in the meeting.
struct Row
{
    QString key;
    qsizetype index = 0;
    SavedMeeting::Line line;
    QString label;
    bool showsHeader = true;
    // The trimmed search text the hits are marked for.
    QString needle;
    // The line as the live transcript draws it, rebuilt once when the rows are made. It follows
    // from `line` (only its fresh id differs between rebuilds), so it is left out of the comparison.
    Segment segment;

    bool operator==(const Row &other) const
    {
        return key == other.key && index == other.index && line == other.line && label == other.label &&
               showsHeader == other.showsHeader && needle == other.needle;
    }
};

// The filter and the header rule over a saved meeting's lines, apart from any view: the lines the
// trimmed `query` and `bookmarksOnly` keep, in order, each with whether it opens a speaker block.
// A line is kept when (with bookmarksOnly) it is bookmarked and the query, ignoring case, accents
// and width, is in its translation, its recognised text or its speaker's label. A kept line opens a
// block unless the kept line before it has the same source and label and came less than 90 s
// earlier (or later).
[[nodiscard]] QList<Row> shownRows(const SavedMeeting &meeting, const QString &query, bool bookmarksOnly);

} // namespace savedpage

// The lines of a saved meeting's Transcript tab, applied by line index so that a bookmark or a
// republish of the meeting updates only its rows.
class SavedMeetingLines : public KeyedListModel<savedpage::Row>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the saved-meeting page")

public:
    enum Role {
        LineIndexRole = Qt::UserRole + 1,
        ShowsHeaderRole,
        NameRole,
        SpeakerLightRole,
        SpeakerDarkRole,
        TimeRole,
        BookmarkedRole,
        TranslationRole,
        OriginalRole,
        NoteRole,
        AlertLabelRole,
        ToUserRole,
        CompactRole,
        TranslationHitsRole,
        OriginalHitsRole,
    };

    explicit SavedMeetingLines(const TimeTexts *texts, QObject *parent = nullptr);
    // Another locale or zone: every row reads again.
    void setTexts(const TimeTexts *texts);

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    void show(const QList<savedpage::Row> &rows) { applyRows(rows); }
    // The row showing line `index`, or -1.
    Q_INVOKABLE int rowOfLine(int index) const;

private:
    const TimeTexts *m_texts;
    // The rows' needle, folded once per search text instead of once per role asked for.
    mutable QString m_foldedNeedle;
    mutable std::optional<TextFold> m_fold;
};

// The page of one saved meeting in the transcript window: its Summary tab (a MeetingSummaryPage
// over the meeting) and its Transcript tab (title, filter and lines), the tab first shown being
// Summary only when the meeting had a summary when the page was made. The page is made anew for
// each selected meeting and keeps its own state (tab, filter, the line shown) while the archive
// republishes the same meeting.
//
// It never writes its copy of the meeting back: renaming, bookmarks, summaries and ticks go through
// the composition root's commands and the session's summaries, and the archive's new copy is read
// again. A meeting that cannot be read shows one plain line instead of its tabs.
//
// Main thread. The models it reads outlive it.
class SavedMeetingPage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the transcript window's history")
    Q_PROPERTY(QString meetingId READ meetingIdText CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY meetingChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY meetingChanged)
    Q_PROPERTY(QString title READ title NOTIFY meetingChanged)
    Q_PROPERTY(bool untitled READ untitled NOTIFY meetingChanged)
    Q_PROPERTY(QString timeLine READ timeLine NOTIFY meetingChanged)
    Q_PROPERTY(QString sourceLanguage READ sourceLanguage NOTIFY meetingChanged)
    Q_PROPERTY(QString targetLanguage READ targetLanguage NOTIFY meetingChanged)
    Q_PROPERTY(daloro::TranscriptViewModel::MeetingTab tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY filterChanged)
    Q_PROPERTY(bool bookmarksOnly READ bookmarksOnly WRITE setBookmarksOnly NOTIFY filterChanged)
    Q_PROPERTY(bool isFiltering READ isFiltering NOTIFY filterChanged)
    Q_PROPERTY(int shown READ shown NOTIFY linesChanged)
    Q_PROPERTY(int total READ total NOTIFY linesChanged)
    Q_PROPERTY(int bookmarks READ bookmarks NOTIFY linesChanged)
    Q_PROPERTY(bool noMatches READ noMatches NOTIFY linesChanged)
    Q_PROPERTY(bool noMatchesForBookmarks READ noMatchesForBookmarks NOTIFY linesChanged)
    Q_PROPERTY(int lineToShow READ lineToShow NOTIFY lineToShowChanged)
    Q_PROPERTY(int highlightedLine READ highlightedLine NOTIFY highlightedLineChanged)
    Q_PROPERTY(QString backText READ backText NOTIFY backTextChanged)
    Q_PROPERTY(daloro::SavedMeetingLines *lines READ lines CONSTANT)
    Q_PROPERTY(daloro::MeetingSummaryPage *summary READ summary CONSTANT)

public:
    using MeetingTab = TranscriptViewModel::MeetingTab;

    struct Inputs
    {
        MeetingArchive *archive = nullptr;
        SessionController *session = nullptr;
        AppSettings *settings = nullptr;
        std::shared_ptr<Clock> clock;
        MeetingCommands commands;
    };

    // How long a line shown from the summary stays highlighted.
    static constexpr std::chrono::milliseconds kHighlightFor{2500};

    SavedMeetingPage(Inputs inputs, const QUuid &meetingId, QObject *parent = nullptr);
    ~SavedMeetingPage() override;

    // Tests fix the locale and the zone.
    void setTimeTexts(const QString &locale, const QTimeZone &zone);

    [[nodiscard]] const QUuid &meetingId() const { return m_id; }
    [[nodiscard]] QString meetingIdText() const;
    [[nodiscard]] bool loaded() const { return m_meeting.has_value(); }
    [[nodiscard]] QString problem() const;
    [[nodiscard]] const std::optional<SavedMeeting> &meeting() const { return m_meeting; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] bool untitled() const { return !m_meeting || !m_meeting->title; }
    [[nodiscard]] QString timeLine() const;
    [[nodiscard]] QString sourceLanguage() const;
    [[nodiscard]] QString targetLanguage() const;

    [[nodiscard]] MeetingTab tab() const { return m_tab; }
    void setTab(MeetingTab tab);
    [[nodiscard]] const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    [[nodiscard]] bool bookmarksOnly() const { return m_bookmarksOnly; }
    void setBookmarksOnly(bool on);
    [[nodiscard]] bool isFiltering() const;
    [[nodiscard]] int shown() const { return int(m_lines->rowCount()); }
    [[nodiscard]] int total() const;
    [[nodiscard]] int bookmarks() const;
    [[nodiscard]] bool noMatches() const { return isFiltering() && shown() == 0; }
    // The "no matches" view speaks of bookmarks: bookmarks only, without a search text.
    [[nodiscard]] bool noMatchesForBookmarks() const;
    [[nodiscard]] int lineToShow() const { return m_lineToShow; }
    [[nodiscard]] int highlightedLine() const { return m_highlightedLine; }
    // The footer's button: back to the live meeting while listening or paused, else the current one.
    [[nodiscard]] QString backText() const;

    [[nodiscard]] SavedMeetingLines *lines() const { return m_lines.get(); }
    [[nodiscard]] MeetingSummaryPage *summary() const { return m_summary.get(); }

    // A summary's line link: clears the filter, shows the Transcript tab, asks the list to bring the
    // line into view and highlights it for a moment. Nothing for an index outside the lines.
    Q_INVOKABLE void showLine(int index);
    // The list brought lineToShow into view (or could not).
    Q_INVOKABLE void lineShown();
    Q_INVOKABLE void toggleBookmark(int index);
    Q_INVOKABLE void rename(const QString &title);
    // The footer's button: the live meeting again.
    Q_INVOKABLE void backToLive();
    // The row's menu.
    Q_INVOKABLE QString bookmarkMenuText(int index) const;
    Q_INVOKABLE bool canCopyTranslation(int index) const;
    Q_INVOKABLE void copyTranslation(int index) const;
    Q_INVOKABLE void copyOriginal(int index) const;
    // The row's "Copy the line": the translation, a line feed, the recognised text.
    Q_INVOKABLE void copyLine(int index) const;

Q_SIGNALS:
    void meetingChanged();
    void tabChanged();
    void filterChanged();
    void linesChanged();
    void lineToShowChanged();
    void highlightedLineChanged();
    void backTextChanged();

private:
    // The summary page's actions, as the setting "On-device translation only" allows them now.
    void setSummaryActions();
    // Reads the meeting again when the archive's copy differs from the one shown (or always).
    void reload(bool always);
    void refilter();
    void showSummary();
    [[nodiscard]] const SavedMeeting::Line *lineAt(int index) const;

    Inputs m_in;
    QUuid m_id;
    std::unique_ptr<TimeTexts> m_texts;
    std::unique_ptr<SavedMeetingLines> m_lines;
    std::unique_ptr<MeetingSummaryPage> m_summary;
    std::optional<MeetingHeader> m_header;
    std::optional<SavedMeeting> m_meeting;
    MeetingTab m_tab = MeetingTab::Transcript;
    QString m_query;
    bool m_bookmarksOnly = false;
    int m_lineToShow = -1;
    int m_highlightedLine = -1;
};

} // namespace daloro
