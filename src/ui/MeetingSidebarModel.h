#pragma once

#include "core/TimeTexts.h"
#include "transcript/MeetingHeader.h"
#include "ui/KeyedListModel.h"
#include "ui/MeetingCommands.h"

#include <QDateTime>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace daloro {

class AppSettings;
class Clock;
class MeetingArchive;
class MeetingSearch;
class SessionController;
class TranscriptStore;

namespace sidebar {

// One date section of the saved meetings: "today", "yesterday", "week" or a month's text.
struct Section
{
    QString id;
    QString title;
    // Indices into the meetings grouped, in their order.
    QList<qsizetype> members;
    // How a member's start is written in its row.
    TimeTexts::Style when = TimeTexts::Style::hourMinute;
};

struct Groups
{
    QList<Section> recent;
    QList<Section> months;
};

// Groups `meetings` (newest start first) by the day of their start in `texts`' zone, leaving out
// the meeting `leaveOut`: today, yesterday, the five days before (and any start after today), then
// one section per month, newest first. The week bound is the start of the day six calendar days
// before `now`'s.
[[nodiscard]] Groups group(const QList<MeetingHeader> &meetings, const std::optional<QUuid> &leaveOut,
                           const QDateTime &now, const TimeTexts &texts);

} // namespace sidebar

// The kinds of row of the sidebar's list, for its delegates.
namespace SidebarRow {
Q_NAMESPACE
QML_ELEMENT
enum class Kind { LiveCard, Section, Meeting, ShowAll, Footer, NoMatches };
Q_ENUM_NS(Kind)
} // namespace SidebarRow

namespace sidebar {

// A row's identity in the list: its kind, and the meeting or the section's id. Made and hashed
// without a text (a search's end lists every meeting again); its text is made when a view asks.
struct RowKey
{
    SidebarRow::Kind kind = SidebarRow::Kind::Meeting;
    QUuid meeting;
    QString section;

    [[nodiscard]] QString text() const;
    bool operator==(const RowKey &) const = default;
    friend size_t qHash(const RowKey &key, size_t seed = 0)
    {
        return qHashMulti(seed, int(key.kind), key.meeting, key.section);
    }
};

// A row holds what it shows of its meeting, no more: a list of every meeting is made whole and
// compared with the shown one at each change.
struct Row
{
    SidebarRow::Kind kind = SidebarRow::Kind::Meeting;
    // A meeting row's meeting is key.meeting.
    RowKey key;
    QString sectionTitle;
    std::optional<QString> title;
    QDateTime start;
    QDateTime end;
    qint64 forYouCount = 0;
    TimeTexts::Style when = TimeTexts::Style::hourMinute;
    bool selected = false;
    bool canDelete = true;
    // Held in memory only: its last save failed.
    bool unsaved = false;

    bool operator==(const Row &) const = default;
};

} // namespace sidebar
} // namespace daloro

// Every member is moved as its bytes (Qt's values and std::optional of one): the lists of rows
// grow and take insertions by moving memory.
Q_DECLARE_TYPEINFO(daloro::sidebar::RowKey, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(daloro::sidebar::Row, Q_RELOCATABLE_TYPE);

namespace daloro {

// The meeting sidebar of the transcript window as one flat list of typed rows: the live meeting's
// card, the date sections' headers and their meetings, the "All meetings" toggle and the footer;
// or, while a search text is entered, the matching meetings (MeetingSearch over the archive's
// files) or the line that none match. A ListView draws it with one delegate per kind.
//
// When the archive's notice names the one meeting a save changed (the live meeting's autosave
// republishes it every 10 s), only that meeting's row is worked out again, where it stands. Any
// other change (a notice naming none, a meeting that came or moved, another day) works every row out
// again and compares them with the shown ones by key, so that a change inserts, removes, moves or
// updates only the rows it touches and never resets the list. Rows read headers only; exporting
// loads its one meeting.
//
// The live card's status line ticks on the whole seconds listened, with one timer on the clock
// aimed at the next one. Renaming keeps its meeting and draft here, so that a row scrolled away
// and made again shows the field with what was typed.
//
// Main thread. The models it reads outlive it.
class MeetingSidebarModel : public KeyedListModel<sidebar::Row>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool showingAll READ showingAll WRITE setShowingAll NOTIFY rowsRebuilt)
    Q_PROPERTY(bool searchBusy READ searchBusy NOTIFY rowsRebuilt)
    Q_PROPERTY(QString liveTitle READ liveTitle NOTIFY liveChanged)
    Q_PROPERTY(bool liveUntitled READ liveUntitled NOTIFY liveChanged)
    Q_PROPERTY(QString liveStatus READ liveStatus NOTIFY liveStatusChanged)
    Q_PROPERTY(bool liveListening READ liveListening NOTIFY liveChanged)
    Q_PROPERTY(bool liveSelected READ liveSelected NOTIFY liveChanged)
    Q_PROPERTY(QString liveId READ liveId NOTIFY liveChanged)
    Q_PROPERTY(bool canStartNewMeeting READ canStartNewMeeting NOTIFY liveChanged)
    Q_PROPERTY(QString renaming READ renaming NOTIFY renamingChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(QString deletingTitle READ deletingTitle NOTIFY deletingChanged)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete NOTIFY deletingChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        MeetingIdRole,
        TitleRole,
        UntitledRole,
        SubtitleRole,
        TodoCountRole,
        TodoTextRole,
        SelectedRole,
        CanDeleteRole,
        UnsavedRole,
    };

    struct Inputs
    {
        MeetingArchive *archive = nullptr;
        TranscriptStore *store = nullptr;
        SessionController *session = nullptr;
        AppSettings *settings = nullptr;
        std::shared_ptr<Clock> clock;
        MeetingCommands commands;
    };

    explicit MeetingSidebarModel(Inputs inputs, QObject *parent = nullptr);
    ~MeetingSidebarModel() override;

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The date and time texts (tests fix a locale and a zone); the rows are worked out again.
    void setTimeTexts(const QString &locale, const QTimeZone &zone);
    // The meeting the window shows (the composition root's selection); none for the live one.
    void setSelectedMeeting(const std::optional<QUuid> &id);

    [[nodiscard]] const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    [[nodiscard]] bool showingAll() const { return m_showingAll; }
    void setShowingAll(bool showing);
    [[nodiscard]] bool searchBusy() const;

    [[nodiscard]] QString liveTitle() const;
    [[nodiscard]] bool liveUntitled() const;
    [[nodiscard]] const QString &liveStatus() const { return m_liveStatus; }
    [[nodiscard]] bool liveListening() const;
    [[nodiscard]] bool liveSelected() const;
    [[nodiscard]] QString liveId() const;
    [[nodiscard]] bool canStartNewMeeting() const;
    // The status line of the live card at `now`.
    [[nodiscard]] QString statusText(const QDateTime &now) const;
    // The status without the save's: what the session does.
    [[nodiscard]] QString sessionStatusText(const QDateTime &now) const;
    // Whether the live card is listed (also while a search hides it).
    [[nodiscard]] bool showsLiveCard() const;

    [[nodiscard]] QString renaming() const;
    [[nodiscard]] const QString &draft() const { return m_draft; }
    void setDraft(const QString &draft);
    [[nodiscard]] QString deletingTitle() const;
    [[nodiscard]] bool confirmingDelete() const { return m_deleting.has_value(); }

    // The row's meeting, or the live meeting for the live card.
    Q_INVOKABLE void select(const QString &meetingId);
    // The title field replaces the meeting's title, preset with `title`.
    Q_INVOKABLE void startRename(const QString &meetingId, const QString &title);
    // Return, or focus leaving the field within the window: renames once, only the meeting being
    // renamed.
    Q_INVOKABLE void commitRename(const QString &meetingId);
    // Escape: the title stays.
    Q_INVOKABLE void cancelRename();
    // "Delete…": asks first; "Delete" then deletes it through the composition root.
    Q_INVOKABLE void requestDelete(const QString &meetingId);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    // For the keyboard: the row of what the window shows (the live card, or the highlighted
    // meeting), -1 when none is listed; and the next row from `from` in the direction of `step`
    // (1 or -1) that a person can choose (the live card, a meeting, the show-all toggle), -1 past
    // either end.
    Q_INVOKABLE int selectedRow() const;
    Q_INVOKABLE int nextStop(int from, int step) const;
    // "Export as Markdown…" (0) or "Export as Plain Text…" (1): renders the meeting, loaded whole,
    // and hands it to the save dialog. False when the meeting could not be loaded.
    Q_INVOKABLE bool exportMeeting(const QString &meetingId, int format);
    // The export menu's entries, in order.
    Q_INVOKABLE QStringList exportTitles() const;

Q_SIGNALS:
    void queryChanged();
    void rowsRebuilt();
    void liveChanged();
    void liveStatusChanged();
    void renamingChanged();
    void draftChanged();
    void deletingChanged();

private:
    using Row = sidebar::Row;

    void rebuild();
    // The one meeting a save changed: its row worked out again alone; false when every row must be.
    [[nodiscard]] bool updateMeetingRow(const QUuid &id);
    [[nodiscard]] QList<Row> workOutRows();
    // `highlighted` is highlighted(), taken once for many rows.
    [[nodiscard]] Row meetingRow(const MeetingHeader &header, TimeTexts::Style when,
                                 const std::optional<QUuid> &highlighted) const;
    // Whether the rows would be the same with "All meetings" shown or not (no month is left out
    // now, nor would be), as last worked out.
    [[nodiscard]] bool showingAllChangesNothing() const;
    // Work started by a query's own change (the search's signals while it starts) does not work
    // the rows out: the query works them out once after.
    void searchChanged();
    void updateLive();
    void tick();
    void scheduleTick();
    [[nodiscard]] std::optional<QUuid> highlighted() const;

    Inputs m_in;
    std::unique_ptr<TimeTexts> m_texts;
    std::unique_ptr<MeetingSearch> m_search;
    std::optional<QUuid> m_selected;
    // The day the rows were last worked out whole for: the date sections turn at midnight.
    QDate m_rowsDay;
    QString m_query;
    bool m_showingAll = false;
    // Whether the rows last worked out whole, with no search, had both recent and month sections
    // (so that "All meetings" shows or hides some).
    bool m_monthsFoldable = true;
    bool m_settingQuery = false;
    QString m_liveStatus;
    std::optional<QUuid> m_renaming;
    QString m_draft;
    std::optional<MeetingHeader> m_deleting;
    // Where each meeting stood in the archive's list when last looked up, for the search's rows;
    // checked at every use.
    mutable QHash<QUuid, qsizetype> m_where;
    // Raised by every tick scheduled: a ring of an older one does nothing.
    quint64 m_tickGeneration = 0;
};

} // namespace daloro
