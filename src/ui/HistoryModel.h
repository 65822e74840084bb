#pragma once

#include "core/TimeTexts.h"
#include "transcript/MeetingHeader.h"
#include "transcript/SavedMeeting.h"
#include "ui/KeyedListModel.h"
#include "ui/MeetingCommands.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace daloro {

class Clock;
class MeetingArchive;

namespace history {

struct MeetingRow
{
    QString key;
    MeetingHeader header;
    // Held in memory only: its last save failed.
    bool unsaved = false;
    // Whether "Delete" deletes it now (the live meeting's copy not while it is being recorded).
    bool canDelete = true;
    bool operator==(const MeetingRow &) const = default;
};

struct LineRow
{
    QString key;
    SavedMeeting::Line line;
    bool operator==(const LineRow &) const = default;
};

} // namespace history

// The saved meetings of the history window's list, newest first, by id.
class HistoryMeetingList : public KeyedListModel<history::MeetingRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the history model")

public:
    enum Role {
        MeetingIdRole = Qt::UserRole + 1,
        TitleRole,
        UntitledRole,
        PreviewRole,
        CaptionRole,
        UnsavedRole,
        CanDeleteRole
    };

    explicit HistoryMeetingList(const TimeTexts *texts, QObject *parent = nullptr);
    // Which meetings are held in memory only (their last save failed), for the rows to mark; none:
    // every meeting is saved.
    void setUnsaved(std::function<bool(const QUuid &)> unsaved);
    // Another locale or zone: every row reads again.
    void setTexts(const TimeTexts *texts);

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    // `canDelete` tells of each meeting whether it may be deleted now; none: every one may.
    void show(const QList<MeetingHeader> &headers, const std::function<bool(const QUuid &)> &canDelete);
    // The row of the one meeting a save changed, where it stands; false when the list must be shown
    // whole instead (a new meeting, or one whose start moved).
    bool update(const MeetingHeader &header, bool canDelete);
    // Every row's deletable flag asked again; rows whose flag changed are told.
    void recheck(const std::function<bool(const QUuid &)> &canDelete);
    // The row of a meeting; -1 when it is not listed.
    [[nodiscard]] int rowOf(const QUuid &id) const;
    [[nodiscard]] std::optional<QUuid> idAt(int row) const;
    // "Mar 5, 2025, 9:41 AM · 42:05 · 31 lines · Japanese → English".
    [[nodiscard]] QString caption(const MeetingHeader &header) const;

private:
    [[nodiscard]] history::MeetingRow rowFor(const QString &key, const MeetingHeader &header,
                                             bool canDelete) const;

    const TimeTexts *m_texts;
    std::function<bool(const QUuid &)> m_unsaved;
};

// The line blocks of the history window's page, by line index.
class HistoryLineList : public KeyedListModel<history::LineRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the history model")

public:
    enum Role { SpeakerRole = Qt::UserRole + 1, TimeRole, MainTextRole, NoteRole, OriginalRole };

    explicit HistoryLineList(const TimeTexts *texts, QObject *parent = nullptr);
    // Another locale or zone: every row reads again.
    void setTexts(const TimeTexts *texts);

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    void show(const QList<SavedMeeting::Line> &lines);

private:
    const TimeTexts *m_texts;
};

// What the history window shows and does: every saved meeting of the account, one of them read
// whole on the page (its summary and its lines), exported, copied or deleted; or all deleted.
// Its state (the selection) is the window's: made when the window opens, gone when it closes.
//
// The selection is a meeting id, none when the window opens. Only the person changes it (a row
// chosen with the mouse or the keys) and deleting the selected meeting clears it: rows coming or
// going around it (the live meeting's first autosave, a delete in the sidebar) move its row, never
// the page. `selectedRow` follows it for the list's keyboard position.
//
// The list reads headers only; the page loads its one meeting, again whenever the archive
// republishes that meeting, and says so in one plain line when it cannot. Deleting goes through
// the composition root, which keeps the live meeting's copy while it is being recorded: "Delete"
// is offered by its rule (`MeetingCommands::canDelete`) and "Delete All" counts only what it would
// delete. The rule changes with the session; the program calls recheckDeletable() then.
//
// Main thread. The archive and the clock outlive it.
class HistoryModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the window router")
    Q_PROPERTY(daloro::HistoryMeetingList *meetings READ meetings CONSTANT)
    Q_PROPERTY(daloro::HistoryLineList *lines READ lines CONSTANT)
    Q_PROPERTY(int meetingCount READ meetingCount NOTIFY meetingCountChanged)
    // The meetings "Delete All" would delete now, and its question with their number.
    Q_PROPERTY(int deletableCount READ deletableCount NOTIFY deletableChanged)
    Q_PROPERTY(QString deleteAllMessage READ deleteAllMessage NOTIFY deletableChanged)
    Q_PROPERTY(QString selection READ selection WRITE setSelection NOTIFY selectionChanged)
    // The list's row of the selection; -1 without one.
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)
    // Whether the page's meeting may be deleted now.
    Q_PROPERTY(bool canDeleteShown READ canDeleteShown NOTIFY canDeleteShownChanged)
    Q_PROPERTY(daloro::HistoryModel::Page page READ page NOTIFY pageChanged)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY pageChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY pageChanged)

public:
    enum class Page { Placeholder, Meeting, Unreadable };
    Q_ENUM(Page)

    HistoryModel(MeetingArchive &archive, std::shared_ptr<Clock> clock, MeetingCommands commands,
                 QObject *parent = nullptr);
    ~HistoryModel() override;

    // Tests fix the locale and the zone.
    void setTimeTexts(const QString &locale, const QTimeZone &zone);

    [[nodiscard]] HistoryMeetingList *meetings() const { return m_meetings.get(); }
    [[nodiscard]] HistoryLineList *lines() const { return m_lines.get(); }
    [[nodiscard]] int meetingCount() const;
    [[nodiscard]] int deletableCount() const { return m_deletableCount; }
    [[nodiscard]] QString deleteAllMessage() const;
    [[nodiscard]] QString selection() const;
    // A row chosen by the person (a click, or the keys through selectStep).
    void setSelection(const QString &meetingId);
    [[nodiscard]] int selectedRow() const { return m_selectedRow; }
    [[nodiscard]] bool canDeleteShown() const { return m_canDeleteShown; }
    // The arrow keys of the list: the row `step` rows from the selected one, kept inside the list;
    // without a selection, the first row going down and the last going up.
    Q_INVOKABLE void selectStep(int step);
    // The session moved on: the live meeting's copy may have become deletable, or stopped being.
    void recheckDeletable();
    [[nodiscard]] Page page() const { return m_page; }
    // The summary as styled text: escaped, "**" headings bold, line breaks kept; empty without one.
    [[nodiscard]] QString summaryText() const;
    // Why the selected meeting cannot be shown: one plain line.
    [[nodiscard]] QString problem() const;
    // The meeting on the page, as last loaded.
    [[nodiscard]] const std::optional<SavedMeeting> &shown() const { return m_shown; }

    // The row's "Delete" and the page's: at once, without asking.
    Q_INVOKABLE void deleteMeeting(const QString &meetingId);
    // "Delete All": every meeting listed now (the live one's copy kept while it is recorded).
    Q_INVOKABLE void deleteAll();
    // The page's Export menu: "Export as Markdown…", "Export as Plain Text…".
    Q_INVOKABLE QStringList exportTitles() const;
    Q_INVOKABLE void exportShown(int format);
    // The plain-text rendering of the page's meeting, to the clipboard.
    Q_INVOKABLE void copyAsText();
    // What copyAsText puts on the clipboard; empty without a meeting on the page.
    [[nodiscard]] QString plainText() const;

Q_SIGNALS:
    void meetingCountChanged();
    void deletableChanged();
    void canDeleteShownChanged();
    void selectionChanged();
    void selectedRowChanged();
    void pageChanged();

private:
    void archiveChanged(const QUuid &only);
    void loadPage();
    [[nodiscard]] bool canDelete(const QUuid &id) const;
    // The deletable count, the page's Delete and the selected row worked out again, each told when
    // it changed.
    void recount();
    void placeSelection();

    MeetingArchive &m_archive;
    std::shared_ptr<Clock> m_clock;
    MeetingCommands m_commands;
    std::unique_ptr<TimeTexts> m_texts;
    std::unique_ptr<HistoryMeetingList> m_meetings;
    std::unique_ptr<HistoryLineList> m_lines;
    std::optional<QUuid> m_selection;
    int m_selectedRow = -1;
    int m_deletableCount = 0;
    bool m_canDeleteShown = false;
    // The header the page was loaded for: a republish with another header loads it again.
    std::optional<MeetingHeader> m_pageHeader;
    std::optional<SavedMeeting> m_shown;
    Page m_page = Page::Placeholder;
};

} // namespace daloro
